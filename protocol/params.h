// The protocol parameters as the packet layer reads them. They live in the
// settings block (send and receive parameters, end-of-line characters, the
// eighth-bit and repeat prefixes); SET changes them, the Send-Init exchange
// overwrites parts of them, STATUS shows them.
#pragma once

#include <cstdint>

#include "settings/settings.h"

namespace tolvar {

// The eighth-bit prefix holds 'Y' (willing, not prefixing), 'N' (refused)
// or the prefix character itself.
inline constexpr uint8_t kEighthBitWilling = 'Y';
inline constexpr uint8_t kEighthBitRefused = 'N';
// The only repeat prefix there is; 0 stands for none.
inline constexpr uint8_t kRepeatPrefix = '~';
inline constexpr uint8_t kNoRepeatPrefix = 0;

// The built-in defaults against which the partner's Send-Init fields 1-6
// are applied: any other value is the user's choice and is kept.
namespace builtin {
inline constexpr uint8_t kSendPacketLength = 80;
inline constexpr uint8_t kSendTimeout = 8;
inline constexpr uint8_t kSendPadding = 0;
inline constexpr uint8_t kSendPadChar = 0;
inline constexpr uint8_t kSendEndOfLine = 13;
inline constexpr uint8_t kReceiveQuote = '#';
}  // namespace builtin

inline bool eighth_bit_active(const Settings& s) {
  return s.eighth_bit_prefix != kEighthBitWilling && s.eighth_bit_prefix != kEighthBitRefused;
}
inline bool repeat_in_force(const Settings& s) {
  return s.repeat_prefix != kNoRepeatPrefix;
}

// The prefixes that encode_data writes or decode_data recognises; 0 = none.
struct Prefixes {
  uint8_t control = '#';
  uint8_t eighth_bit = 0;
  uint8_t repeat = 0;
};

// Packets we send are encoded with our send control prefix...
inline Prefixes send_prefixes(const Settings& s) {
  return {s.send.quote, eighth_bit_active(s) ? s.eighth_bit_prefix : uint8_t{0}, s.repeat_prefix};
}
// ...and packets we receive are decoded with the prefix the partner announced.
inline Prefixes receive_prefixes(const Settings& s) {
  return {s.receive.quote, eighth_bit_active(s) ? s.eighth_bit_prefix : uint8_t{0},
          s.repeat_prefix};
}

}  // namespace tolvar
