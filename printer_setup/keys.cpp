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

struct ScanCode {
  int sent;  // the final letter of the sequence, or the number before "~"
  std::uint8_t scan;
};

// Keys whose sequences end in a letter (CSI or SS3).
constexpr ScanCode kLetterKeys[] = {
    {'A', 0x48} /* Up */,   {'B', 0x50} /* Down */,      {'C', 0x4D} /* Right */,
    {'D', 0x4B} /* Left */, {'H', 0x47} /* Home */,      {'F', 0x4F} /* End */,
    {'P', 0x3B} /* F1 */,   {'Q', 0x3C} /* F2 */,        {'R', 0x3D} /* F3 */,
    {'S', 0x3E} /* F4 */,   {'Z', 0x0F} /* Shift-Tab */,
};

// Keys sent as CSI number "~".
constexpr ScanCode kTildeKeys[] = {
    {1, 0x47} /* Home */,
    {7, 0x47} /* Home */,
    {2, 0x52} /* Insert */,
    {3, 0x53} /* Delete */,
    {4, 0x4F} /* End */,
    {8, 0x4F} /* End */,
    {5, 0x49} /* PgUp */,
    {6, 0x51} /* PgDn */,
    {11, 0x3B} /* F1 */,
    {12, 0x3C},
    {13, 0x3D},
    {14, 0x3E},
    {15, 0x3F} /* F5 */,
    {17, 0x40} /* F6 */,
    {18, 0x41},
    {19, 0x42},
    {20, 0x43},
    {21, 0x44} /* F10 */,
    {23, 0x85} /* F11 */,
    {24, 0x86} /* F12 */,
};

template <std::size_t N>
std::uint8_t scan_of(const ScanCode (&table)[N], int sent) {
  for (const ScanCode& k : table) {
    if (k.sent == sent) return k.scan;
  }
  return 0;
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
    if (final) return no_character(scan_of(kLetterKeys, *final));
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
      return no_character(*c == '~' ? scan_of(kTildeKeys, number) : scan_of(kLetterKeys, *c));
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
