// The one table that maps the keys a terminal reports (through terminfo)
// onto PC key presses: character code, PC scan code and shift bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc/keys.h"

namespace tolvar::linux_pc {

struct KeyMapping {
  const char* cap;  // terminfo capability of the key ("kf1", "kNXT5", ...)
  KeyEvent key;
};

// Every mapped key. Capabilities with a digit suffix are xterm's modified
// keys (2 Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Shift-Ctrl, 7 Ctrl-Alt).
const KeyMapping* key_mappings(int* count);

// The sequence an xterm-style terminal sends for the key of a capability
// ("\033[6;5~" for kNXT5), or empty when there is no such rule.
std::string xterm_sequence(const char* cap);

}  // namespace tolvar::linux_pc
