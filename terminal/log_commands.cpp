/*
 * Carries out LOG and CLOSE and shuts the log when the program ends. What each function does
 * depends on whether the SessionLog is open, and settings_.session_log follows it: 0xFF after a
 * successful open, 0 after a close, even one that returned an error. The two commands return false
 * only when parsing or confirmation fails; an error they have shown themselves counts as handled
 * and returns true.
 */
#include "terminal/log_commands.h"

#include <string>

namespace tolvar {

bool LogCommands::log_command() {
  SessionLog& log = log_;
  if (log.is_open()) {
    show("\r\n?Capture file already open (use close command)");
    return true;
  }
  FileSpec spec;
  if (!comnd_.file_spec(spec, " Input file specification for session logging",
                        {.wildcards_allowed = false}))
    return false;
  // Confirmation comes before the file is touched, because opening the log replaces whatever has
  // that name.
  if (!comnd_.confirm()) return false;
  const FileControlBlock& fcb = spec.fcb;
  FileSystem& files = platform_.files();
  // A file of that name in another letter case is the one replaced.
  std::optional<DirEntry> existing = files.find_one(fcb);
  const std::string path = existing ? existing->path : files.path_of(fcb);
  if (FileError e = log.open(path); e != FileError::kNone) {
    show("\r\n?Unable to create log file ");
    show(text_of_name83(fcb.name));
    show(": ");
    show(file_error_text(e));
    return true;
  }
  settings_.session_log = 0xFF;
  return true;
}

bool LogCommands::close_command() {
  if (!log_.is_open()) {
    show("\r\n?No capture file open");
    return true;
  }
  if (!comnd_.confirm()) return false;
  if (FileError e = log_.close(); e != FileError::kNone) {
    show("\r\n?Session log write failed: ");
    show(file_error_text(e));
  }
  settings_.session_log = 0;
  return true;
}

void LogCommands::close_log_at_exit() {
  if (!log_.is_open()) return;
  show("\r\n[closing log file]\r\n");
  if (FileError e = log_.close(); e != FileError::kNone) {
    show("?Session log write failed: ");
    show(file_error_text(e));
    show("\r\n");
  }
  settings_.session_log = 0;
}

void LogCommands::close_log_at_termination() {
  if (!log_.is_open()) return;
  // The error close() may return is dropped, as this path shows nothing.
  log_.close();
  settings_.session_log = 0;
}

}  // namespace tolvar
