// Fuzzes get_params. The first bytes set our parameters before the
// exchange; the rest is the partner's fields. Whatever the partner sends,
// the agreed parameters must stay inside the ranges the packet layer relies
// on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "protocol/encoding.h"
#include "protocol/params.h"
#include "protocol/send_init.h"

// Builds one set of user settings from four header bytes, negotiates once against the remaining
// bytes, and aborts when a result breaks a rule, so the fuzzer records that input as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  tolvar::Settings s;
  s.block_check_type = static_cast<uint8_t>(1 + data[0] % 3);
  const uint8_t eighth[] = {'Y', 'N', '&', '`', '#', '~'};
  s.eighth_bit_prefix = eighth[data[1] % 6];
  if (data[2] & 1) s.send.packet_length = static_cast<uint8_t>(20 + data[3] % 75);
  if (data[2] & 2) s.receive.quote = static_cast<uint8_t>(33 + data[3] % 94);
  // The same byte drives the length and both quotes; the factor 7 makes the quotes differ unless
  // it is a multiple of 47: 10 gives '+' to receive and 'g' to send.
  if (data[2] & 4) s.send.quote = static_cast<uint8_t>(33 + (data[3] * 7) % 94);
  if (data[2] & 8) s.repeat_prefix = 0;
  const tolvar::Settings user = s;
  const uint8_t before = user.eighth_bit_prefix;
  uint8_t in_use = user.block_check_type;

  tolvar::ExchangeParams a;
  // An input of exactly four bytes passes an empty span: a partner that sent no fields.
  tolvar::get_params(std::span(data + 4, size - 4), user, a, in_use);

  if (in_use < 1 || in_use > 3) std::abort();
  if (a.send.packet_length < 20 || a.send.packet_length > 94) std::abort();
  if (a.end_of_line > 31) std::abort();
  if (a.send.padchar > 31 && a.send.padchar != 127) std::abort();
  if (a.receive.quote < 0x20 || a.receive.quote > 0x7E) std::abort();
  if (a.repeat_prefix != 0 && a.repeat_prefix != '~') std::abort();
  // Checked only while active, since an unused prefix may still hold 'Y' or 'N', which lie outside
  // both ranges.
  if (tolvar::eighth_bit_active(a)) {
    uint8_t e = a.eighth_bit_prefix;
    if (!((e >= '!' && e <= '>') || (e >= '`' && e <= '~'))) std::abort();
    if (e == a.receive.quote || e == a.send.quote) std::abort();
    // Only 'Y' lets the prefix differ from the user's own; with 'N' it must not become active at
    // all.
    if (before != 'Y' && before != e) std::abort();
  }
  if (a.repeat_prefix == '~' &&
      (a.receive.quote == '~' || a.send.quote == '~' || a.eighth_bit_prefix == '~'))
    std::abort();
  if (tolvar::data_limit(a, in_use) < 8) std::abort();
  auto ours = tolvar::put_params(a, in_use);
  // The block check type in use goes out as a digit, so type 3 must appear as '3'.
  if (ours[7] != '0' + in_use) std::abort();
  return 0;
}
