// The terminal parameters: the record CONNECT fills and the terminal loop
// reads. The loop writes the flags back when it ends, so the mode-line-off
// flag lasts from one CONNECT to the next.
#pragma once

#include <cstdint>

namespace tolvar {

namespace term_flag {
inline constexpr uint8_t kLocalEcho = 0x01;
inline constexpr uint8_t kModeLineOff = 0x04;
inline constexpr uint8_t kDebug = 0x08;  // control characters shown as ^X
inline constexpr uint8_t kKeyDefinitions = 0x10;
inline constexpr uint8_t kHeath19 = 0x20;
}  // namespace term_flag

struct TerminalParams {
  uint8_t flags = 0;
  uint8_t port = 1;  // 1 = COM1, 0 = COM2
  uint8_t columns = 80;
  uint8_t rows = 24;  // the terminal screen; line 25 belongs to the mode line
  uint16_t bell_tone = 0x2DC;
  uint8_t escape = 29;  // copy of ESCAPE
  uint8_t speed = 0;    // low byte of the baud index
  uint8_t parity = 2;   // copy of PARITY

  bool has(uint8_t flag) const { return (flags & flag) != 0; }
  void set(uint8_t flag, bool on) {
    flags = static_cast<uint8_t>(on ? (flags | flag) : (flags & ~flag));
  }
};

}  // namespace tolvar
