#include "printer_setup/keys.h"

namespace quentaro {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCr = 0x0D;
// Longest escape sequence taken apart; anything longer is not a key of ours.
constexpr int kMaxSequence = 32;

Key plain(std::uint8_t c) {
  return Key{c, false};
}
Key no_character(std::uint8_t scan) {
  return Key{scan, true};
}

// PC scan codes of the keys that end in a letter (CSI or SS3 sequences).
std::uint8_t letter_scan(std::uint8_t final) {
  switch (final) {
    case 'A':
      return 0x48;  // Up
    case 'B':
      return 0x50;  // Down
    case 'C':
      return 0x4D;  // Right
    case 'D':
      return 0x4B;  // Left
    case 'H':
      return 0x47;  // Home
    case 'F':
      return 0x4F;  // End
    case 'P':
      return 0x3B;  // F1
    case 'Q':
      return 0x3C;  // F2
    case 'R':
      return 0x3D;  // F3
    case 'S':
      return 0x3E;  // F4
    case 'Z':
      return 0x0F;  // Shift-Tab
    default:
      return 0;
  }
}

// PC scan codes of the keys sent as CSI number "~".
std::uint8_t tilde_scan(int number) {
  switch (number) {
    case 1:
    case 7:
      return 0x47;  // Home
    case 2:
      return 0x52;  // Insert
    case 3:
      return 0x53;  // Delete
    case 4:
    case 8:
      return 0x4F;  // End
    case 5:
      return 0x49;  // Page Up
    case 6:
      return 0x51;  // Page Down
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(0x3B + number - 11);  // F1-F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(0x40 + number - 17);  // F6-F10
    case 23:
      return 0x85;  // F11
    case 24:
      return 0x86;  // F12
    default:
      return 0;
  }
}

}  // namespace

std::optional<Key> ScriptKeys::read_key() {
  std::optional<std::uint8_t> c = in_.read();
  if (!c) return std::nullopt;
  if (*c == '\n') return plain(kCr);
  if (*c != 0) return plain(*c);
  // A lone 00h at the very end is still a key; the end shows at the next read.
  std::optional<std::uint8_t> scan = in_.read();
  return scan ? no_character(*scan) : plain(0);
}

std::optional<std::uint8_t> TerminalKeys::next() {
  if (pending_) {
    std::uint8_t c = *pending_;
    pending_.reset();
    return c;
  }
  return in_.read();
}

std::optional<Key> TerminalKeys::read_key() {
  std::optional<std::uint8_t> c = next();
  if (!c) return std::nullopt;
  if (*c == 0) return no_character(0x03);
  if (*c == kEsc) return escape_sequence();
  return plain(*c);
}

Key TerminalKeys::escape_sequence() {
  std::optional<std::uint8_t> c = in_.read_follow();
  if (!c) return plain(kEsc);
  if (*c == '[') return control_sequence();
  if (*c == 'O') {
    std::optional<std::uint8_t> final = in_.read_follow();
    if (final) return no_character(letter_scan(*final));
  }
  // Esc typed just before another key (or Alt with a key): two keys.
  pending_ = c;
  return plain(kEsc);
}

Key TerminalKeys::control_sequence() {
  std::optional<std::uint8_t> c = in_.read_follow();
  if (!c) {
    pending_ = '[';
    return plain(kEsc);
  }
  if (*c == '[') {  // the Linux console's F1-F5: ESC [ [ A .. ESC [ [ E
    std::optional<std::uint8_t> f = in_.read_follow();
    bool function = f && *f >= 'A' && *f <= 'E';
    return no_character(function ? static_cast<std::uint8_t>(0x3B + *f - 'A') : 0);
  }
  // Parameter and intermediate bytes, then a final byte. Only the first parameter tells the
  // key; modifiers after ";" are dropped.
  int number = 0;
  bool in_first = true;
  for (int length = 0; length < kMaxSequence; ++length) {
    if (*c >= 0x40 && *c <= 0x7E) {
      return no_character(*c == '~' ? tilde_scan(number) : letter_scan(*c));
    }
    if (*c < 0x20 || *c > 0x3F) {
      pending_ = c;  // the sequence was cut off by the next key
      return no_character(0);
    }
    if (*c >= '0' && *c <= '9' && in_first) {
      number = number < 1000 ? number * 10 + (*c - '0') : number;
    } else {
      in_first = false;
    }
    c = in_.read_follow();
    if (!c) return no_character(0);
  }
  pending_ = c;  // too long to be a key; what follows comes as keys of its own
  return no_character(0);
}

}  // namespace quentaro
