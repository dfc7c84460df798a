#include "protocol/send_init.h"

#include <algorithm>

#include "protocol/packet.h"

namespace tolvar {

namespace {

bool prefix_char_allowed(uint8_t c) {
  return (c >= '!' && c <= '>') || (c >= '`' && c <= '~');
}

}  // namespace

std::array<uint8_t, kSendInitFields> put_params(const ProtocolParams& p, int check_in_use) {
  return {
      to_number_char(p.receive.packet_length),
      to_number_char(p.receive.timeout),
      to_number_char(p.receive.padding),
      control_toggle(p.receive.pad_char),
      to_number_char(p.receive.end_of_line),
      p.send.quote,
      p.eighth_bit_prefix,
      static_cast<uint8_t>('0' + std::clamp(check_in_use, 1, 3)),
      p.repeat_in_force() ? p.repeat_prefix : uint8_t{' '},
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

void get_params(std::span<const uint8_t> fields, ProtocolParams& p, int check_type_setting,
                uint8_t& check_in_use) {
  const PacketParams& dflt = kDefaultSendParams;
  auto field = [&](size_t number) -> const uint8_t* {
    return number <= fields.size() ? &fields[number - 1] : nullptr;
  };
  auto number = [](uint8_t c) { return static_cast<uint8_t>(c - 32); };  // modulo 256

  if (const uint8_t* f = field(1)) {
    if (p.send.packet_length == dflt.packet_length) {
      int n = static_cast<int8_t>(number(*f));
      p.send.packet_length = static_cast<uint8_t>(std::clamp(n, 20, 94));
    }
  } else {
    p.send.packet_length = dflt.packet_length;
  }

  if (const uint8_t* f = field(2)) {
    if (p.send.timeout == dflt.timeout) {
      uint8_t n = number(*f);
      // The same timeout on both sides would make them time out together.
      if (n == p.receive.timeout) n = static_cast<uint8_t>(n + 5);
      p.send.timeout = n;
    }
  } else {
    p.send.timeout = dflt.timeout;
  }

  if (const uint8_t* f = field(3)) {
    if (p.send.padding == dflt.padding) p.send.padding = number(*f);
  } else {
    p.send.padding = dflt.padding;
  }

  if (const uint8_t* f = field(4)) {
    if (p.send.pad_char == dflt.pad_char) {
      uint8_t c = control_toggle(*f & 0x7F);
      p.send.pad_char = (c < 32 || c == 127) ? c : uint8_t{0};
    }
  } else {
    p.send.pad_char = dflt.pad_char;
  }

  if (const uint8_t* f = field(5)) {
    if (p.send.end_of_line == dflt.end_of_line) {
      int n = from_number_char(*f);
      p.send.end_of_line = (n >= 0 && n <= 31) ? static_cast<uint8_t>(n) : dflt.end_of_line;
    }
  } else {
    p.send.end_of_line = dflt.end_of_line;
  }

  if (const uint8_t* f = field(6)) {
    if (p.receive.quote == dflt.quote)
      p.receive.quote = (*f >= 0x20 && *f <= 0x7E) ? *f : dflt.quote;
  } else {
    p.receive.quote = dflt.quote;
  }

  if (const uint8_t* f = field(7))
    p.eighth_bit_prefix =
        negotiate_eighth_bit(p.eighth_bit_prefix, *f, p.receive.quote, p.send.quote);
  else
    p.eighth_bit_prefix = kEighthBitWilling;

  check_in_use = static_cast<uint8_t>(check_type_setting);
  if (const uint8_t* f = field(8)) {
    int theirs = (*f >= '1' && *f <= '3') ? *f - '0' : 1;
    if (theirs != check_in_use) check_in_use = 1;
  } else {
    check_in_use = 1;
  }
  if (check_in_use < 1 || check_in_use > 3) check_in_use = 1;

  const uint8_t* f9 = field(9);
  bool repeat = f9 != nullptr && *f9 == kRepeatPrefix && p.receive.quote != kRepeatPrefix &&
                p.send.quote != kRepeatPrefix && p.eighth_bit_prefix != kRepeatPrefix;
  p.repeat_prefix = repeat ? kRepeatPrefix : kNoRepeatPrefix;
}

}  // namespace tolvar
