// The status text: the settings in two columns, fifteen lines. STATUS
// prints it; CONNECT's escape command S shows it at the top of the screen.
#pragma once

#include <string>

#include "settings/settings.h"

namespace tolvar {

// One blank, then each line: the left entry padded to 40 characters, the
// right entry, CR LF and one blank. Read from the settings at the call.
std::string build_status_text(const Settings& settings);

}  // namespace tolvar
