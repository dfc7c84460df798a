// The status text: the settings in two columns, fifteen lines. STATUS
// prints it; CONNECT's escape command S shows it at the top of the screen.
#pragma once

#include <string>

#include "settings/settings.h"

namespace tolvar {

// One blank, then each line: the left entry padded to 40 characters, the
// right entry, CR LF and one blank. Read from the settings at the call,
// with the block-check type in use.
std::string build_status_text(const Settings& settings, uint8_t check_in_use);
// The same at the start of a command, when the requested type is in use.
inline std::string build_status_text(const Settings& settings) {
  return build_status_text(settings, settings.block_check_type);
}

}  // namespace tolvar
