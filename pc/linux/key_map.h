// The one table that maps the keys a terminal reports (through terminfo)
// onto PC key presses: character code, PC scan code and shift bits.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/keys.h"

namespace tolvar::linux_pc {

struct KeyMapping {
  const char* cap;  // terminfo capability of the key ("kf1", "kNXT5", ...)
  KeyEvent key;
};

// Every mapped key. Capabilities with a digit suffix are xterm's modified
// keys (2 Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Shift-Ctrl, 7 Ctrl-Alt).
const KeyMapping* key_mappings(int* count);

}  // namespace tolvar::linux_pc
