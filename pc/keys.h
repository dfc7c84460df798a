// PC keyboard codes. A key press is its character code (0 for keys that
// have none, such as F1), the PC scan code of the key and the shift bits
// that were down. The key code of redefinition is shift bits x 256 + scan.
#pragma once

#include <cstdint>
#include <optional>

namespace tolvar {

inline constexpr uint8_t kShiftBit = 0x02;
inline constexpr uint8_t kCtrlBit = 0x04;
inline constexpr uint8_t kAltBit = 0x08;

// Scan codes of the keys that have a name of their own.
namespace scan {
inline constexpr uint8_t kEsc = 0x01;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kSpace = 0x39;
inline constexpr uint8_t kF1 = 0x3B;  // F1..F10 are 3Bh..44h
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPgUp = 0x49;
inline constexpr uint8_t kKeypadMinus = 0x4A;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kKeypadPlus = 0x4E;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPgDn = 0x51;
inline constexpr uint8_t kIns = 0x52;
inline constexpr uint8_t kDel = 0x53;
}  // namespace scan

struct KeyEvent {
  uint8_t ascii = 0;
  uint8_t scan = 0;
  uint8_t shift = 0;  // kShiftBit | kCtrlBit | kAltBit
  uint16_t code() const { return static_cast<uint16_t>(shift << 8 | scan); }
  bool operator==(const KeyEvent&) const = default;
};

// The scan code of the US-keyboard key that types this ASCII character
// (control characters map to their letter's key); 0 when there is none.
uint8_t scan_of_ascii(uint8_t ch);
// Whether typing the character needs Shift on a US keyboard.
bool ascii_needs_shift(uint8_t ch);

// The key press of an ASCII character as a PC keyboard would report it:
// Shift for upper case and shifted symbols, Ctrl for control characters
// other than Backspace, Tab, Enter and Esc.
KeyEvent key_of_ascii(uint8_t ch);

}  // namespace tolvar
