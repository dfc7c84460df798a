// LOG and CLOSE, the commands of the session log, and the log's closing
// when the program ends.
#pragma once

#include "parser/comnd.h"
#include "pc/platform.h"
#include "settings/settings.h"
#include "terminal/session_log.h"

namespace tolvar {

class LogCommands {
 public:
  LogCommands(Comnd& comnd, Platform& platform, Settings& settings, SessionLog& log)
      : comnd_(comnd), platform_(platform), settings_(settings), log_(log) {}

  bool log_command();
  bool close_command();
  // The exit sequence's part: with a log open, "[closing log file]" and
  // the log closed as CLOSE closes it.
  void close_log_at_exit();
  // The program is being ended (a signal): the log is closed as CLOSE
  // closes it, with nothing shown.
  void close_log_at_termination();

 private:
  void show(std::string_view text) { platform_.console().out(text); }

  Comnd& comnd_;
  Platform& platform_;
  Settings& settings_;
  SessionLog& log_;
};

}  // namespace tolvar
