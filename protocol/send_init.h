// The Send-Init parameter exchange: our nine fields, and the partner's
// fields applied to our protocol parameters. The same two routines serve S,
// I and their acknowledgements on both sides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/params.h"

namespace tolvar {

inline constexpr size_t kSendInitFields = 9;

// Our nine fields: receive packet length, receive timeout, receive padding,
// receive pad character, receive end-of-line, send control prefix, the
// eighth-bit prefix, the block-check type in use and the repeat prefix.
std::array<uint8_t, kSendInitFields> put_params(const ExchangeParams& params, int check_in_use);

// The parameters agreed from ours (what the user set: always the settings,
// never what an earlier partner agreed) and the partner's fields (as
// received, any length; fields past the end are missing). The block-check
// type in use becomes the agreed one, starting from the type asked for.
// `agreed` may be `ours`.
void get_params(std::span<const uint8_t> fields, const ExchangeParams& ours, ExchangeParams& agreed,
                uint8_t& check_in_use);

// The eighth-bit prefix agreed from ours and the partner's field 7, given
// the control prefixes in force.
uint8_t negotiate_eighth_bit(uint8_t ours, uint8_t theirs, uint8_t receive_quote,
                             uint8_t send_quote);

}  // namespace tolvar
