// The protocol parameters as the packet layer reads them. They live in the
// settings block (send and receive parameters, end-of-line characters, the
// eighth-bit and repeat prefixes); SET changes them and STATUS shows them.
// An exchange works on its own copy, which the Send-Init exchange changes.
#pragma once

#include <cstdint>

#include "protocol/extension_params.h"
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

// The protocol parameters in force for one exchange with a partner: what
// the user set, until the Send-Init exchange agrees on the partner's
// fields. They hold for that exchange only; the next one starts again from
// the settings, so nothing a partner asked for reaches the next partner.
struct ExchangeParams {
  ExchangeParams() : ExchangeParams(Settings{}) {}
  // The user's values, as a new exchange starts with them.
  ExchangeParams(const Settings& s)  // NOLINT(google-explicit-constructor)
      : send(s.send),
        receive(s.receive),
        end_of_line(s.end_of_line),
        receive_end_of_line(s.receive_end_of_line),
        eighth_bit_prefix(s.eighth_bit_prefix),
        repeat_prefix(s.repeat_prefix),
        block_check_type(s.block_check_type) {}

  PacketParams send;            // what we send: our control prefix, the partner's packet length...
  PacketParams receive;         // what we receive: the partner's control prefix...
  uint8_t end_of_line;          // sent after each packet
  uint8_t receive_end_of_line;  // ends a received packet
  uint8_t eighth_bit_prefix;    // "Y", "N" or the prefix character
  uint8_t repeat_prefix;        // '~', or 0 for none
  uint8_t block_check_type;     // the type asked for, 1-3
  ExtensionAgreement extension;  // none until the Send-Init exchange agrees on parts
};

inline bool eighth_bit_active(const ExchangeParams& s) {
  return s.eighth_bit_prefix != kEighthBitWilling && s.eighth_bit_prefix != kEighthBitRefused;
}
inline bool repeat_in_force(const ExchangeParams& s) {
  return s.repeat_prefix != kNoRepeatPrefix;
}

// The prefixes that encode_data writes or decode_data recognises; 0 = none.
struct Prefixes {
  uint8_t control = '#';
  uint8_t eighth_bit = 0;
  uint8_t repeat = 0;
};

// Packets we send are encoded with our send control prefix...
inline Prefixes send_prefixes(const ExchangeParams& s) {
  return {s.send.quote, eighth_bit_active(s) ? s.eighth_bit_prefix : uint8_t{0}, s.repeat_prefix};
}
// ...and packets we receive are decoded with the prefix the partner announced.
inline Prefixes receive_prefixes(const ExchangeParams& s) {
  return {s.receive.quote, eighth_bit_active(s) ? s.eighth_bit_prefix : uint8_t{0},
          s.repeat_prefix};
}

}  // namespace tolvar
