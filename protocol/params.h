// The protocol parameters: what each direction of the line uses, and the
// prefixes the two sides agree on in the Send-Init exchange. The settings
// block holds one ProtocolParams; SET changes it, the exchange overwrites
// parts of it, STATUS shows it.
#pragma once

#include <cstdint>

namespace tolvar {

// The values of one direction of the line.
struct PacketParams {
  uint8_t start_of_packet = 1;  // MARK: 0-31
  uint8_t end_of_line = 13;     // 0-31
  uint8_t packet_length = 80;   // 20-94 by SET; the partner's value is clamped to that
  uint8_t timeout = 8;          // seconds, 0-94 by SET; the partner's value may be larger
  uint8_t padding = 0;          // pad characters, 0-99 by SET; the partner's value may be larger
  uint8_t pad_char = 0;         // 0-31 or 127
  uint8_t quote = '#';          // control prefix, 33-126 by SET
};

// The eighth-bit prefix holds 'Y' (willing, not prefixing), 'N' (refused)
// or the prefix character itself.
inline constexpr uint8_t kEighthBitWilling = 'Y';
inline constexpr uint8_t kEighthBitRefused = 'N';
// The only repeat prefix there is; 0 stands for none.
inline constexpr uint8_t kRepeatPrefix = '~';
inline constexpr uint8_t kNoRepeatPrefix = 0;

struct ProtocolParams {
  // The packets we send: our own choices, or the partner's from its Send-Init.
  PacketParams send{1, 13, 80, 8, 0, 0, '#'};
  // What we ask of the partner in our Send-Init fields and expect from it.
  // The end-of-line here has no SET: it is fixed at CR.
  PacketParams receive{1, 13, 94, 13, 0, 0, '#'};
  uint8_t eighth_bit_prefix = kEighthBitWilling;
  uint8_t repeat_prefix = kRepeatPrefix;

  bool eighth_bit_active() const {
    return eighth_bit_prefix != kEighthBitWilling && eighth_bit_prefix != kEighthBitRefused;
  }
  bool repeat_in_force() const { return repeat_prefix != kNoRepeatPrefix; }
};

// The built-in defaults of the send side, against which the partner's
// Send-Init fields 1-6 are applied (any other value is the user's choice).
inline constexpr PacketParams kDefaultSendParams{1, 13, 80, 8, 0, 0, '#'};

// The prefixes that encode_data writes or decode_data recognises; 0 = none.
struct Prefixes {
  uint8_t control = '#';
  uint8_t eighth_bit = 0;
  uint8_t repeat = 0;
};

// Packets we send are encoded with our send control prefix...
inline Prefixes send_prefixes(const ProtocolParams& p) {
  return {p.send.quote, p.eighth_bit_active() ? p.eighth_bit_prefix : uint8_t{0}, p.repeat_prefix};
}
// ...and packets we receive are decoded with the prefix the partner announced.
inline Prefixes receive_prefixes(const ProtocolParams& p) {
  return {p.receive.quote, p.eighth_bit_active() ? p.eighth_bit_prefix : uint8_t{0},
          p.repeat_prefix};
}

}  // namespace tolvar
