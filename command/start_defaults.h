// Settings whose value at start depends on how the program was started.
// A run that nobody watches must end by itself: with commands on the
// command line, or with standard input and output as the line (another
// program's transfer command), the packet timer starts on, so a silent
// line ends a transfer after its retries. The init file and the commands
// still decide; at the prompt the timer starts off.
#pragma once

#include <string>

#include "command/options.h"
#include "settings/settings.h"

namespace tolvar {

inline bool runs_unattended(const ProgramOptions& options) {
  return options.command_tail.find_first_not_of(' ') != std::string::npos || options.com1 == "-" ||
         options.com2 == "-";
}

// Before the init file runs.
inline void apply_start_defaults(const ProgramOptions& options, Settings& settings) {
  if (runs_unattended(options)) settings.timer = true;
}

}  // namespace tolvar
