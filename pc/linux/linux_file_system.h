// The file layer on Linux: file descriptors, opened so that nothing blocks
// in open and nothing written follows a symbolic link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pc/file_system.h"

namespace tolvar::linux_pc {

// The FileError an errno value stands for.
FileError file_error_of(int err);

class LinuxFileSystem : public FileSystem {
 public:
  // The printer: a path, or "|COMMAND" run with /bin/sh -c.
  LinuxFileSystem(const Drives& drives, std::string printer)
      : FileSystem(drives), printer_(std::move(printer)) {}

  Opened<ReadFile> open_read(std::string_view name) override;
  Opened<ReadFile> open_read_inside(std::string_view name, std::string_view dir) override;
  Opened<WriteFile> create_new(std::string_view name) override;
  Opened<WriteFile> create_replacing(std::string_view name) override;
  FileError remove(std::string_view name) override;
  FileError rename(std::string_view from, std::string_view to) override;
  bool exists(std::string_view name) const override;
  bool is_directory(std::string_view name) const override;
  std::optional<FileStamp> stamp_of(std::string_view name) const override;
  Opened<WriteFile> create_temporary(std::string_view dir, std::string& path) override;
  FileError replace(std::string_view from, std::string_view to) override;
  Opened<WriteFile> open_printer() override;
  std::optional<std::string> lookup(std::string_view dir, std::string_view name) const override;
  std::optional<std::string> lookup_any(std::string_view dir, std::string_view name) const override;

  // How long the printer may take nothing, and a printer command may run
  // on after its input has ended, before it counts as failed (the command
  // is then killed). 10 seconds unless changed.
  void set_printer_patience(int ms) { patience_ms_ = ms; }

 private:
  // The exact name if `counts` holds for it, otherwise the first name in
  // byte order that differs only in letter case and for which it holds.
  std::optional<std::string> find_named(
      std::string_view dir, std::string_view name,
      const std::function<bool(const std::string&)>& counts) const;

  std::string printer_;
  int patience_ms_ = 10000;
  uint64_t temporaries_ = 0;  // names made without the system's random bytes
};

}  // namespace tolvar::linux_pc
