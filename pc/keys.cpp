#include "pc/keys.h"

#include <array>
#include <cstring>

namespace tolvar {

namespace {

struct ScanRow {
  const char* plain;    // characters of the key row, unshifted
  const char* shifted;  // the same keys with Shift
  uint8_t first_scan;
};

// The US keyboard, row by row, with the scan code of each row's first key.
constexpr ScanRow kRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

struct AsciiTable {
  std::array<uint8_t, 128> scan{};
  std::array<bool, 128> shift{};
  constexpr AsciiTable() {
    for (const auto& row : kRows) {
      for (int i = 0; row.plain[i] != 0; ++i) {
        scan[static_cast<uint8_t>(row.plain[i])] = static_cast<uint8_t>(row.first_scan + i);
        scan[static_cast<uint8_t>(row.shifted[i])] = static_cast<uint8_t>(row.first_scan + i);
        shift[static_cast<uint8_t>(row.shifted[i])] = true;
      }
    }
    scan[' '] = scan::kSpace;
    scan[0x08] = scan::kBackspace;
    scan[0x7F] = scan::kBackspace;
    scan[0x09] = scan::kTab;
    scan[0x0D] = scan::kEnter;
    scan[0x0A] = scan::kEnter;
    scan[0x1B] = scan::kEsc;
    // Ctrl with a letter gives the letter's control character.
    for (int c = 1; c <= 26; ++c)
      if (c != 0x08 && c != 0x09 && c != 0x0A && c != 0x0D) scan[c] = scan['a' + c - 1];
    scan[0x1C] = scan['\\'];
    scan[0x1D] = scan[']'];
    scan[0x1F] = scan['-'];
    scan[0x00] = scan['2'];  // Ctrl-@ is Ctrl-2 (scan code 0 is Ctrl-Break's)
  }
};

constexpr AsciiTable kTable;

}  // namespace

uint8_t scan_of_ascii(uint8_t ch) {
  return ch < 128 ? kTable.scan[ch] : 0;
}

bool ascii_needs_shift(uint8_t ch) {
  return ch < 128 && kTable.shift[ch];
}

KeyEvent key_of_ascii(uint8_t ch) {
  KeyEvent k{ch, scan_of_ascii(ch), 0};
  if (ascii_needs_shift(ch)) k.shift = kShiftBit;
  bool own_key = ch == 0x08 || ch == 0x09 || ch == 0x0D || ch == 0x0A || ch == 0x1B;
  if ((ch < 0x20 && !own_key) || ch == 0x7F) k.shift |= kCtrlBit;
  return k;
}

}  // namespace tolvar
