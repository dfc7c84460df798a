// What the last Send-Init exchange agreed on of the transfer extension, as
// STATUS shows it beside the extension's settings. The protocol writes it
// at each exchange; nothing else reads it.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"

namespace tolvar {

struct ExtensionInUse {
  bool exchanged = false;     // a Send-Init exchange has taken place
  uint16_t long_length = 0;   // longest long data field; 0 = no long packets
  bool clean_8bit = false;    // only what the line cannot carry is prefixed
  uint8_t window = 1;         // packets in flight; 1 = stop-and-wait
};

// Two lines, each after one blank and ending with CR LF and one blank: the
// settings, and what the last exchange agreed.
std::string extension_status_text(const ExtensionSettings& settings, const ExtensionInUse& agreed);

}  // namespace tolvar
