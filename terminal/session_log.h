// The session log and the printer echo: the two copies of what the
// terminal shows. The display path feeds both while they are on, a run at
// a time. The session log is the one place that knows whether a log is
// open and whether logging is active.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pc/file_system.h"

namespace tolvar {

// The log file, written in 128-byte records from a record buffer. Closing
// adds a Control-Z and ends the file right after it.
class SessionLog {
 public:
  static constexpr size_t kRecordSize = 128;
  static constexpr uint8_t kCtrlZ = 0x1A;

  explicit SessionLog(FileSystem& files) : files_(files) {}
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  bool is_open() const { return file_ != nullptr; }
  // Whether the open log is the file at `path`, named as the file layer
  // names it (FileSystem::resolve: the drive's directory and the name).
  bool is_open_at(std::string_view path) const { return is_open() && path == path_; }
  // Logging active: what the terminal shows goes into the log. Active from
  // the start of every CONNECT while the log is open; Q stops it and R
  // resumes it (false, and nothing changes, when there is nothing to stop
  // or resume).
  bool active() const { return is_open() && active_; }
  void begin_connect() { active_ = true; }
  bool quit() {
    if (!active()) return false;
    active_ = false;
    return true;
  }
  bool resume() {
    if (!is_open() || active_) return false;
    active_ = true;
    return true;
  }
  // Whatever is at the name is removed (a symbolic link is never followed)
  // and the file created empty. kNone, or why it could not be.
  FileError open(const std::string& path);
  // Characters into the record buffer; each buffer that fills is written out.
  void put(uint8_t c) { write(std::string_view(reinterpret_cast<const char*>(&c), 1)); }
  void write(std::string_view text);
  // Control-Z, the last record (only as far as it is filled), the close.
  // kNone, or the error of a write or the close that was not reported yet.
  FileError close();

  // A record write that failed (a full disk): its error, once per log;
  // logging goes on, and what did not fit is lost.
  std::optional<FileError> take_failure();

  size_t buffered() const { return kRecordSize - free_; }

 private:
  void write_record(size_t n);

  FileSystem& files_;
  std::unique_ptr<WriteFile> file_;
  std::string path_;  // of the open log
  std::array<uint8_t, kRecordSize> record_{};
  size_t free_ = kRecordSize;
  FileError failure_ = FileError::kNone;
  bool failure_told_ = false;
  bool active_ = true;
};

// Printer echo: the characters go to the printer (--printer) while it is on.
// The printer is opened when echo is switched on and closed when it goes
// off, so nothing holds it between connections.
class PrinterEcho {
 public:
  explicit PrinterEcho(FileSystem& files) : files_(files) {}
  PrinterEcho(const PrinterEcho&) = delete;
  PrinterEcho& operator=(const PrinterEcho&) = delete;

  bool on() const { return printer_ != nullptr; }
  // Switches echo on; kNone, or why the printer could not be opened (echo
  // stays off).
  FileError start();
  void stop();
  // Characters to the printer, in one write; a write that fails switches
  // echo off.
  void put(uint8_t c) { write(std::string_view(reinterpret_cast<const char*>(&c), 1)); }
  void write(std::string_view text);
  // Why echo went off by itself, once.
  std::optional<FileError> take_failure();

 private:
  FileSystem& files_;
  std::unique_ptr<WriteFile> printer_;
  FileError failure_ = FileError::kNone;
};

}  // namespace tolvar
