// The files of the program: reading, creating, writing, removing and
// renaming them, finding them in the drives' 8.3 view, and the printer.
// Reached as platform.files(); pc/linux/ implements it on real files, and
// the tests have one that can fail a write or fill the disk.
//
// Names. An absolute name ("/tmp/X.TXT") stands as it is; any other name
// is taken relative to the current drive's directory (Drives::dir(0)),
// never to the process's working directory, which the program does not
// change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/drives.h"

namespace tolvar {

// Why a file operation failed. kDiskFull is apart from the other write
// failures: a transfer tells the user "?Disk full".
enum class FileError : uint8_t {
  kNone = 0,
  kNotFound,    // no such name, or a directory on the way is missing
  kExists,      // the name is taken (create_new, rename)
  kNotRegular,  // a directory, FIFO or device where a regular file is needed
  kLink,        // a symbolic link where none is followed (the printer)
  kDenied,      // no permission, or a read-only file system
  kDiskFull,    // no space left (or over quota)
  kFailed,      // any other failure (an I/O error, a printer that went away)
};

// A short lower-case text for messages: "no such file", "disk full", ...
std::string_view file_error_text(FileError error);

// What tells whether a file is still the one it was: which file it is,
// its size, and when its data last changed.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  bool same_file(const FileStamp& other) const {
    return device == other.device && inode == other.inode;
  }
};

// A file open for reading. Closed by its destructor.
class ReadFile {
 public:
  virtual ~ReadFile() = default;
  // Up to n bytes; 0 at the end, -1 on a read error.
  virtual int read(uint8_t* buf, int n) = 0;
  // Its size in bytes now, or -1.
  virtual int64_t size() const = 0;
  // Its stamp now; nothing where the file has none.
  virtual std::optional<FileStamp> stamp() const { return std::nullopt; }
};

// A file (or the printer) open for writing, written sequentially from its
// start. Closed by its destructor when close() was not called.
class WriteFile {
 public:
  virtual ~WriteFile() = default;
  // Writes all n bytes, or reports why not (what was written stays).
  virtual FileError write(const uint8_t* data, size_t n) = 0;
  // Sets the file's length, dropping or adding bytes at its end; the
  // write position stays where it is. kFailed for the printer.
  virtual FileError truncate(uint64_t length) = 0;
  // Closes it; a failure that shows only now (a delayed write error, a
  // printer command that failed) is reported. Further calls do nothing.
  virtual FileError close() = 0;
};

// A file read ahead in pieces of kPiece bytes, so that a reader taking a
// record at a time makes one read of the file for many records.
class ReadAheadFile : public ReadFile {
 public:
  static constexpr size_t kPiece = 8192;
  explicit ReadAheadFile(std::unique_ptr<ReadFile> file);
  int read(uint8_t* buf, int n) override;
  int64_t size() const override { return file_->size(); }
  std::optional<FileStamp> stamp() const override { return file_->stamp(); }

 private:
  std::unique_ptr<ReadFile> file_;
  std::array<uint8_t, kPiece> ahead_;
  size_t held_ = 0;  // characters of ahead_ read from the file
  size_t used_ = 0;  // of those, handed out
};

// An opened file, or why it could not be opened.
template <typename File>
struct Opened {
  std::unique_ptr<File> file;
  FileError error = FileError::kNone;
  explicit operator bool() const { return file != nullptr; }
};

class FileSystem {
 public:
  explicit FileSystem(const Drives& drives) : drives_(drives) {}
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  const Drives& drives() const { return drives_; }

  // The name as it is used on disk: absolute names unchanged, others
  // below the current drive's directory. Empty for an empty name.
  std::string resolve(std::string_view name) const;
  // The path of a file control block's file in its drive's 8.3 form
  // ("DIR/FOO.TXT"); empty when the drive names no directory. For a file
  // that exists, find_one() gives its real on-disk name instead.
  std::string path_of(const FileControlBlock& fcb) const;

  // Opens a regular file for reading. Never blocks: a FIFO or a device is
  // refused with kNotRegular, as is a directory. Symbolic links are
  // followed (reading through one changes nothing on disk).
  virtual Opened<ReadFile> open_read(std::string_view name) = 0;
  // As open_read(), but only a file that is inside the directory (or its
  // subdirectories) once opened, however the name leads there: kLink for
  // one outside. What a server serves is opened so.
  virtual Opened<ReadFile> open_read_inside(std::string_view name, std::string_view dir) = 0;
  // Creates a new empty file, exclusively: kExists when the name is taken
  // (by anything, a symbolic link included, which is never followed).
  virtual Opened<WriteFile> create_new(std::string_view name) = 0;
  // Removes what is at the name first (a file or a symbolic link, never
  // what the link points to; a directory is refused with kNotRegular),
  // then creates the file as create_new does.
  virtual Opened<WriteFile> create_replacing(std::string_view name) = 0;
  // Removes a file or a symbolic link (never a directory); kNotFound when
  // there is nothing of that name.
  virtual FileError remove(std::string_view name) = 0;
  // Renames without replacing: kExists when the new name is taken.
  virtual FileError rename(std::string_view from, std::string_view to) = 0;
  // Whether something other than a directory is at the name (a regular
  // file, or a FIFO or device open_read will refuse).
  virtual bool exists(std::string_view name) const = 0;
  // The stamp of the file at the name (through symbolic links); nothing
  // when there is none.
  virtual std::optional<FileStamp> stamp_of(std::string_view name) const = 0;
  // Whether a directory is at the name itself (a symbolic link to one is
  // a link, not a directory).
  virtual bool is_directory(std::string_view name) const = 0;
  // Creates a new empty file under a name of its own in the directory
  // (relative directories below the current drive's), exclusively and
  // never through a symbolic link; `path` gets its path. The name begins
  // with ".", so the drives' 8.3 view never shows it.
  virtual Opened<WriteFile> create_temporary(std::string_view dir, std::string& path) = 0;
  // Renames, putting the file in place of what is at the new name (a file
  // or a symbolic link, never what the link points to) in one step; a
  // directory there is refused with kNotRegular.
  virtual FileError replace(std::string_view from, std::string_view to) = 0;

  // The printer (--printer): a device or an existing file, added to at
  // its end and never created, or "|COMMAND", whose standard input the
  // bytes go to. Opening never blocks.
  virtual Opened<WriteFile> open_printer() = 0;

  // A name looked for in one directory (relative directories below the
  // current drive's): the exact name if something other than a directory
  // is there, otherwise the first name that differs from it only in
  // letter case, in byte order of the on-disk names (so "X.CMD" comes
  // before "x.cmd"). The path found (directory + "/" + on-disk name).
  virtual std::optional<std::string> lookup(std::string_view dir, std::string_view name) const = 0;
  // As lookup(), but anything at the name counts: a directory, a FIFO, a
  // symbolic link whether or not it leads anywhere.
  virtual std::optional<std::string> lookup_any(std::string_view dir,
                                                std::string_view name) const = 0;

  // The drives' 8.3 view (see Drives::find and Drives::find_one).
  std::vector<DirEntry> find(const FileControlBlock& pattern,
                             Drives::Reach reach = Drives::Reach::kAny,
                             Drives::View view = Drives::View::k83) const {
    return drives_.find(pattern, reach, view);
  }
  std::optional<DirEntry> find_one(const FileControlBlock& name) const {
    return drives_.find_one(name);
  }

 private:
  const Drives& drives_;
};

}  // namespace tolvar
