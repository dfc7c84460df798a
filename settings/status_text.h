// The status text: the settings in two columns, fifteen lines. STATUS
// prints it; CONNECT's escape command S shows it at the top of the screen.
#pragma once

#include <optional>
#include <string>

#include "pc/serial_line.h"
#include "settings/settings.h"

namespace tolvar {

// One blank, then each line: the left entry padded to 40 characters, the
// right entry, CR LF and one blank; the last line, the line's modem lines
// as they are (`modem`: none when the line has none or is not open).
// Read from the settings at the call, with the block-check type in use.
std::string build_status_text(const Settings& settings, uint8_t check_in_use,
                              const std::optional<ModemLines>& modem);
// The same at the start of a command, when the requested type is in use.
inline std::string build_status_text(const Settings& settings,
                                     const std::optional<ModemLines>& modem) {
  return build_status_text(settings, settings.block_check_type, modem);
}

}  // namespace tolvar
