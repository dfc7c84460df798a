// The one table that maps the keys a terminal reports (through terminfo)
// onto PC key presses: character code, PC scan code and shift bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The keypad in application mode, whatever a terminal description says of
// it: SS3 (ESC O) and a final character (p..y the digits 0..9, M Enter,
// k +, l + (the Linux console's), m -, n ., j *, o /), also with an xterm
// modifier (ESC O 5 q, ESC [ 1 ; 5 q). Every such sequence with the key it
// stands for, to teach the terminal library.
std::vector<std::pair<std::string, KeyEvent>> keypad_sequences();

// How far an escape sequence has come, given the bytes after its ESC.
enum class EscapeProgress {
  kMore,      // a prefix of a sequence: more bytes belong to it
  kComplete,  // a whole SS3 or CSI sequence
  kBroken,    // the last byte belongs to no sequence: the ones before it are
              // dropped, and it is taken as typed
};
EscapeProgress escape_progress(std::string_view after_esc);

// The key a complete sequence (the bytes after ESC) stands for: the keypad
// keys above; nothing for any other (it is consumed, never typed).
std::optional<KeyEvent> decode_escape_sequence(std::string_view after_esc);

}  // namespace tolvar::linux_pc
