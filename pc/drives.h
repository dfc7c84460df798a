// Drives and files in the PC's view: drive letters that name directories,
// and in each directory the regular files whose names fit 8.3, matched
// without regard to case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar {

using Name83 = std::array<char, 11>;  // 8 name + 3 extension, upper case, space padded

// The part of the platform's file record the program fills: drive (0 the
// default drive, 1 = A) and the 11 name bytes, "?" matching any character.
struct FileControlBlock {
  uint8_t drive = 0;
  Name83 name = blank_name();
  static Name83 blank_name() {
    Name83 n;
    n.fill(' ');
    return n;
  }
};

// The 8.3 form of an on-disk name, or nothing when it does not fit 8.3.
std::optional<Name83> name83_of(std::string_view file_name);
// "FOO.TXT", or "README" when the extension is blank.
std::string text_of_name83(const Name83& name);
bool name83_matches(const Name83& pattern, const Name83& name);
// Characters a name may hold besides letters and digits.
bool is_name83_char(char c);
// The 8.3 form of any on-disk name: the name itself when it fits 8.3;
// otherwise letters upper case, digits and the name characters kept, any
// other character "X", up to 8 characters before the first ".", up to 3
// after it, and "X" for a name part that would stay empty. So
// "my-report-2024.txt" is MY-REPOR.TXT and "a b.tar.gz" AXB.TAR.
Name83 name83_form(std::string_view file_name);
// Whether a Linux name matches a pattern in which "*" stands for any
// characters (none too); every other character stands for itself, in its
// letter case.
bool linux_name_matches(std::string_view pattern, std::string_view name);

struct DirEntry {
  Name83 name;       // the 8.3 name, or the 8.3 form of a longer name
  std::string path;  // the file's real path on disk
  uint64_t size = 0;
  bool fits83 = true;  // its on-disk name fits 8.3
};

class Drives {
 public:
  // The start directory is drive C: and the default drive.
  explicit Drives(std::string start_dir);

  // Maps a letter to a directory (a --drive option). A relative directory
  // is taken below the start directory, so that a drive names the same
  // directory whichever drive is the default. False for a bad letter.
  bool map(char letter, std::string dir);
  bool names_drive(char letter) const;
  // 1 = A.
  int default_drive() const { return default_; }
  // Makes the drive the default when its directory can be entered. The
  // process's working directory stays as it is: names are resolved against
  // the default drive's directory by the file layer.
  bool select(int drive);
  // Why a drive's directory cannot be used (it is not there, not a
  // directory, cannot be entered); empty when it can.
  std::string problem(int drive) const;
  // The directory of a drive (0: the default drive); empty when unmapped.
  std::string dir(int drive) const;
  const std::string& start_dir() const { return start_dir_; }

  // Which files a search takes: every regular file, through symbolic links
  // wherever they lead; or only the regular files inside the drive's
  // directory, a link only when what it leads to is inside it too (what a
  // server serves).
  enum class Reach : uint8_t { kAny, kInside };
  // Which names a search sees: the 8.3 view, or every regular file whose
  // name does not begin with "." (a Linux name matched by its 8.3 form,
  // each such file apart, as in name83_form).
  enum class View : uint8_t { k83, kAll };
  // The files of the drive that match the pattern, in directory order
  // (the order of their upper-case 8.3 names). Names that differ only in
  // case are one file here: the first of them in byte order ("FOO.TXT"
  // before "foo.txt").
  std::vector<DirEntry> find(const FileControlBlock& pattern, Reach reach = Reach::kAny,
                             View view = View::k83) const;
  // The same for any directory (an absolute path), drive or not.
  std::vector<DirEntry> find_in(const std::string& dir, const Name83& pattern,
                                Reach reach = Reach::kAny, View view = View::k83) const;
  // The regular files of a directory whose Linux names match the pattern
  // (linux_name_matches; a name that begins with "." only when the pattern
  // does), in byte order of their names.
  std::vector<DirEntry> find_linux(const std::string& dir, std::string_view pattern,
                                   Reach reach = Reach::kAny) const;
  // The real path of a file that matches exactly (case-insensitive), if any.
  std::optional<DirEntry> find_one(const FileControlBlock& name) const;

 private:
  std::string start_dir_;
  std::array<std::string, 26> dirs_;
  int default_ = 3;
};

// Whether a path leads (through any symbolic links) to somewhere inside the
// directory, or the directory's own subdirectories.
bool leads_inside(const std::string& path, const std::string& dir);

// Find-first / find-next over one search.
class DirectorySearch {
 public:
  DirectorySearch(const Drives& drives, const FileControlBlock& pattern)
      : entries_(drives.find(pattern)) {}
  std::optional<DirEntry> next() {
    if (index_ >= entries_.size()) return std::nullopt;
    return entries_[index_++];
  }

 private:
  std::vector<DirEntry> entries_;
  size_t index_ = 0;
};

}  // namespace tolvar
