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

struct DirEntry {
  Name83 name;
  std::string path;  // the file's real path on disk
  uint64_t size = 0;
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
  // The files of the drive that match the pattern, in directory order
  // (the order of their upper-case 8.3 names). Names that differ only in
  // case are one file here: the first of them in byte order ("FOO.TXT"
  // before "foo.txt").
  std::vector<DirEntry> find(const FileControlBlock& pattern, Reach reach = Reach::kAny) const;
  // The same for any directory (an absolute path), drive or not.
  std::vector<DirEntry> find_in(const std::string& dir, const Name83& pattern,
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
