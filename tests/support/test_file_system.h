// A file layer for tests: real files in the test's directories, with
// faults on demand (a write that fails, a disk that fills up, a name that
// cannot be created) and a printer that records what it is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc/linux/linux_file_system.h"

namespace tolvar::testing {

class TestFileSystem : public FileSystem {
 public:
  explicit TestFileSystem(const Drives& drives);

  // Writes to the files this layer creates and to its printer fail once
  // `bytes` more bytes have been written to them in all: the write that
  // crosses the limit puts down what fits and reports `error`, and so does
  // every write after it. A disk that fills up is
  // fail_writes_after(n, FileError::kDiskFull); kFailed is any other
  // write error.
  void fail_writes_after(uint64_t bytes, FileError error);
  // Every creation fails with `error` (kNone: creations work again).
  void fail_creates(FileError error) { create_error_ = error; }
  // Removing a file whose on-disk name is `file_name` (in any directory)
  // fails with `error` (kNone: it works again).
  void fail_remove(std::string file_name, FileError error) {
    remove_fails_name_ = std::move(file_name);
    remove_error_ = error;
  }
  // The printer cannot be opened (kNone: it can again).
  void fail_printer(FileError error) { printer_error_ = error; }
  // Everything the printer has been sent, across openings.
  const std::string& printer_output() const { return printer_output_; }
  // How many times the printer was opened and closed again.
  int printer_opens() const { return printer_opens_; }
  int printer_closes() const { return printer_closes_; }

  // Reading the file at `path` (as resolve() gives it) gives `size` bytes
  // made up on the fly, the bytes of block i of 128 being i % 251, without
  // the disk: a file of
  // many gigabytes costs nothing. The name must still be there for a
  // search to find it (an empty file will do).
  void make_up_file(std::string path, uint64_t size) {
    made_up_path_ = std::move(path);
    made_up_size_ = size;
  }

  Opened<ReadFile> open_read(std::string_view name) override;
  Opened<ReadFile> open_read_inside(std::string_view name, std::string_view dir) override {
    return real_.open_read_inside(name, dir);
  }
  Opened<WriteFile> create_new(std::string_view name) override;
  Opened<WriteFile> create_replacing(std::string_view name) override;
  FileError remove(std::string_view name) override;
  FileError rename(std::string_view from, std::string_view to) override {
    return real_.rename(from, to);
  }
  bool exists(std::string_view name) const override { return real_.exists(name); }
  bool is_directory(std::string_view name) const override { return real_.is_directory(name); }
  std::optional<FileStamp> stamp_of(std::string_view name) const override {
    return real_.stamp_of(name);
  }
  Opened<WriteFile> create_temporary(std::string_view dir, std::string& path) override;
  FileError replace(std::string_view from, std::string_view to) override {
    return real_.replace(from, to);
  }
  Opened<WriteFile> open_printer() override;
  std::optional<std::string> lookup(std::string_view dir, std::string_view name) const override {
    return real_.lookup(dir, name);
  }
  std::optional<std::string> lookup_any(std::string_view dir,
                                        std::string_view name) const override {
    return real_.lookup_any(dir, name);
  }

  // The write budget the test files share; nothing when unlimited.
  struct Budget {
    std::optional<uint64_t> left;
    FileError error = FileError::kNone;
  };

 private:
  Opened<WriteFile> faulty(Opened<WriteFile> opened);

  linux_pc::LinuxFileSystem real_;
  Budget budget_;
  FileError create_error_ = FileError::kNone;
  FileError printer_error_ = FileError::kNone;
  std::string remove_fails_name_;
  FileError remove_error_ = FileError::kNone;
  std::string printer_output_;
  std::string made_up_path_;
  uint64_t made_up_size_ = 0;
  int printer_opens_ = 0;
  int printer_closes_ = 0;
};

}  // namespace tolvar::testing
