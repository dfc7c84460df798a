#include "protocol/send_init.h"

#include <algorithm>

#include "protocol/packet.h"

namespace tolvar {

namespace {

bool prefix_char_allowed(uint8_t c) {
  return (c >= '!' && c <= '>') || (c >= '`' && c <= '~');
}

}  // namespace

std::array<uint8_t, kSendInitFields> put_params(const ExchangeParams& s, int check_in_use) {
  return {
      to_number_char(s.receive.packet_length),
      to_number_char(s.receive.timeout),
      to_number_char(s.receive.padding),
      control_toggle(s.receive.padchar),
      to_number_char(s.receive_end_of_line),
      s.send.quote,
      s.eighth_bit_prefix,
      static_cast<uint8_t>('0' + std::clamp(check_in_use, 1, 3)),
      repeat_in_force(s) ? s.repeat_prefix : uint8_t{' '},
  };
}

uint8_t negotiate_eighth_bit(uint8_t ours, uint8_t theirs, uint8_t receive_quote,
                             uint8_t send_quote) {
  if (ours == kEighthBitRefused) return kEighthBitRefused;
  uint8_t candidate = theirs;
  if (ours != kEighthBitWilling) {
    if (theirs != kEighthBitWilling && theirs != ours) return kEighthBitRefused;
    candidate = ours;
  }
  if (candidate == kEighthBitWilling || candidate == kEighthBitRefused) return candidate;
  if (!prefix_char_allowed(candidate)) candidate = kEighthBitWilling;
  if (candidate == receive_quote || candidate == send_quote) return kEighthBitRefused;
  return candidate;
}

void get_params(std::span<const uint8_t> fields, const ExchangeParams& ours, ExchangeParams& agreed,
                uint8_t& check_in_use) {
  ExchangeParams s = ours;
  auto field = [&](size_t number) -> const uint8_t* {
    return number <= fields.size() ? &fields[number - 1] : nullptr;
  };
  auto number = [](uint8_t c) { return static_cast<uint8_t>(c - 32); };  // modulo 256

  if (const uint8_t* f = field(1)) {
    if (s.send.packet_length == builtin::kSendPacketLength) {
      int n = static_cast<int8_t>(number(*f));
      s.send.packet_length = static_cast<uint8_t>(std::clamp(n, 20, 94));
    }
  } else {
    s.send.packet_length = builtin::kSendPacketLength;
  }

  if (const uint8_t* f = field(2)) {
    if (s.send.timeout == builtin::kSendTimeout) {
      uint8_t n = number(*f);
      // The same timeout on both sides would make them time out together.
      if (n == s.receive.timeout) n = static_cast<uint8_t>(n + 5);
      s.send.timeout = n;
    }
  } else {
    s.send.timeout = builtin::kSendTimeout;
  }

  if (const uint8_t* f = field(3)) {
    if (s.send.padding == builtin::kSendPadding) s.send.padding = number(*f);
  } else {
    s.send.padding = builtin::kSendPadding;
  }

  if (const uint8_t* f = field(4)) {
    if (s.send.padchar == builtin::kSendPadChar) {
      uint8_t c = control_toggle(*f & 0x7F);
      s.send.padchar = (c < 32 || c == 127) ? c : builtin::kSendPadChar;
    }
  } else {
    s.send.padchar = builtin::kSendPadChar;
  }

  if (const uint8_t* f = field(5)) {
    if (s.end_of_line == builtin::kSendEndOfLine) {
      int n = from_number_char(*f);
      s.end_of_line = (n >= 0 && n <= 31) ? static_cast<uint8_t>(n) : builtin::kSendEndOfLine;
    }
  } else {
    s.end_of_line = builtin::kSendEndOfLine;
  }

  if (const uint8_t* f = field(6)) {
    if (s.receive.quote == builtin::kReceiveQuote)
      s.receive.quote = (*f >= 0x20 && *f <= 0x7E) ? *f : builtin::kReceiveQuote;
  } else {
    s.receive.quote = builtin::kReceiveQuote;
  }

  if (const uint8_t* f = field(7))
    s.eighth_bit_prefix =
        negotiate_eighth_bit(s.eighth_bit_prefix, *f, s.receive.quote, s.send.quote);
  else
    s.eighth_bit_prefix = kEighthBitWilling;

  int in_use = std::clamp<int>(s.block_check_type, 1, 3);
  if (const uint8_t* f = field(8)) {
    int theirs = (*f >= '1' && *f <= '3') ? *f - '0' : 1;
    if (theirs != in_use) in_use = 1;
  } else {
    in_use = 1;
  }
  check_in_use = static_cast<uint8_t>(in_use);

  const uint8_t* f9 = field(9);
  bool repeat = f9 != nullptr && *f9 == kRepeatPrefix && s.receive.quote != kRepeatPrefix &&
                s.send.quote != kRepeatPrefix && s.eighth_bit_prefix != kRepeatPrefix;
  s.repeat_prefix = repeat ? kRepeatPrefix : kNoRepeatPrefix;
  agreed = s;
}

}  // namespace tolvar
