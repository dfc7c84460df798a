#include "protocol/encoding.h"

#include <algorithm>

#include "protocol/packet.h"

namespace tolvar {

namespace {

// A repeat count is one number character.
constexpr size_t kMaxRun = 94;

// One byte as steps 3 to 5 write it: eighth-bit prefix, control prefix,
// the character. The count of characters written.
size_t encode_byte(uint8_t byte, const Prefixes& p, uint8_t* out) {
  size_t n = 0;
  if (p.eighth_bit != 0 && (byte & 0x80)) {
    out[n++] = p.eighth_bit;
    byte &= 0x7F;
  }
  uint8_t c = byte & 0x7F;
  uint8_t h = byte & 0x80;
  if (c < 32 || c == 127) {
    out[n++] = p.control;
    out[n++] = static_cast<uint8_t>(control_toggle(c) | h);
  } else if (c == p.control || (p.eighth_bit != 0 && c == p.eighth_bit) ||
             (p.repeat != 0 && c == p.repeat)) {
    out[n++] = p.control;
    out[n++] = static_cast<uint8_t>(c | h);
  } else {
    out[n++] = static_cast<uint8_t>(c | h);
  }
  return n;
}

}  // namespace

bool RecordSink::put(uint8_t byte) {
  record_[count_++] = byte;
  if (count_ < record_.size()) return true;
  count_ = 0;
  return write_record(std::span<const uint8_t, kRecordSize>(record_));
}

bool Encoder::have_byte() {
  while (position_ >= block_.size()) {
    if (ended_) return false;
    block_ = source_->next_block();
    position_ = 0;
    if (block_.empty()) {
      ended_ = true;
      return false;
    }
  }
  return true;
}

Encoder::Result Encoder::encode_data(const Prefixes& prefixes, int limit,
                                     std::span<uint8_t> field) {
  Result r;
  int room = limit;
  for (;;) {
    if (room-- <= 0) break;
    if (!have_byte()) {
      r.end_of_data = r.length == 0;
      break;
    }
    uint8_t byte = block_[position_];
    size_t run = 1;
    if (prefixes.repeat != 0)
      while (position_ + run < block_.size() && block_[position_ + run] == byte && run < kMaxRun)
        ++run;

    // The whole element first, so that it goes in complete or not at all.
    uint8_t element[6];
    size_t n = 0;
    if (run >= 3) {
      element[n++] = prefixes.repeat;
      element[n++] = to_number_char(static_cast<int>(run));
      n += encode_byte(byte, prefixes, element + n);
    } else {
      // A pair costs no more as two single bytes than as a count.
      for (size_t k = 0; k < run; ++k) n += encode_byte(byte, prefixes, element + n);
    }
    if (r.length + n > field.size()) break;
    std::copy_n(element, n, field.begin() + static_cast<std::ptrdiff_t>(r.length));
    r.length += n;
    position_ += run;
    room -= static_cast<int>(n) - 1;
  }
  return r;
}

bool decode_data(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink) {
  size_t i = 0;
  const size_t end = field.size();
  while (i < end) {
    int count = 1;
    uint8_t c = field[i++];
    if (prefixes.repeat != 0 && c == prefixes.repeat) {
      if (i >= end) break;
      count = std::max(from_number_char(field[i++]), 1);
      if (i >= end) break;
      c = field[i++];
    }
    uint8_t high = 0;
    if (prefixes.eighth_bit != 0 && c == prefixes.eighth_bit) {
      if (i >= end) break;
      high = 0x80;
      c = field[i++];
    }
    if (c == prefixes.control) {
      if (i >= end) break;
      c = field[i++];
      uint8_t low = c & 0x7F;
      bool literal = low == prefixes.control ||
                     (prefixes.eighth_bit != 0 && low == prefixes.eighth_bit) ||
                     (prefixes.repeat != 0 && low == prefixes.repeat);
      if (!literal) c = static_cast<uint8_t>(control_toggle(low) | (c & 0x80));
    }
    c |= high;
    for (int k = 0; k < count; ++k)
      if (!sink.put(c)) return false;
  }
  return true;
}

int data_limit(const Settings& settings, int check_in_use, bool with_repeat) {
  int limit = settings.send.packet_length - 6 - check_in_use;
  if (eighth_bit_active(settings)) limit -= 1;
  if (with_repeat && repeat_in_force(settings)) limit -= 2;
  return limit;
}

}  // namespace tolvar
