/*
 * Encodes source bytes into packet data fields, prefixing just the bytes in a given set and the
 * prefix characters. clean_line_set builds that set from the line's settings, and the caller
 * passes it to each encode call. The encoder keeps its place in the source's current block between
 * calls, so successive fields continue the same data.
 */
#include "protocol/clean_encoding.h"

#include <algorithm>

#include "protocol/packet.h"

namespace tolvar {

namespace {

// The count travels as one character, offset by 32: 94 becomes 126, the last one before DEL.
constexpr size_t kMaxRun = 94;

bool control_like(uint8_t b) {
  const uint8_t low = b & 0x7F;
  return low < 32 || low == 127;
}

// One byte's characters; their count (1 or 2).
size_t code_of(uint8_t b, const ByteSet& must, const Prefixes& p, uint8_t* out) {
  if (must.contains(b) && control_like(b)) {
    out[0] = p.control;
    // Bit 7 stays outside the toggle: FFh goes as the control prefix and BFh, which decoding flips
    // back.
    out[1] = static_cast<uint8_t>(control_toggle(b & 0x7F) | (b & 0x80));
    return 2;
  }
  // The whole byte is compared, so with '#' as a prefix, A3h still goes as itself.
  if (b == p.control || (p.eighth_bit != 0 && b == p.eighth_bit) ||
      (p.repeat != 0 && b == p.repeat)) {
    out[0] = p.control;
    out[1] = b;
    return 2;
  }
  out[0] = b;
  return 1;
}

}  // namespace

ByteSet clean_line_set(const CleanLine& line) {
  ByteSet s;
  for (uint8_t b : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}, line.mark, line.end_of_line})
    if (control_like(b)) s.add(b);
  // 0 means no flow character here.
  for (uint8_t b : {line.partner_xon, line.partner_xoff})
    if (b != 0 && control_like(b)) s.add(b);
  return s;
}

bool CleanEncoder::have_byte() {
  return source_has_byte(*source_, block_, position_, ended_);
}

Encoder::Result CleanEncoder::encode(const ByteSet& must, const Prefixes& prefixes, int limit,
                                     std::span<uint8_t> field) {
  Encoder::Result r;
  size_t length = 0;
  int room = limit;
  while (room > 0) {
    if (!have_byte()) {
      // A field that already holds data is returned first; the next call reports the end.
      r.end_of_data = length == 0;
      break;
    }
    const uint8_t b = block_[position_];
    size_t run = 1;
    if (prefixes.repeat != 0) {
      // Runs are counted within the current block, so one that crosses into the next block becomes
      // two elements.
      const size_t most = std::min(block_.size() - position_, kMaxRun);
      while (run < most && block_[position_ + run] == b) ++run;
    }
    // The whole element first: it goes in complete or waits.
    uint8_t element[6];
    size_t n = 0;
    uint8_t code[2];
    const size_t c = code_of(b, must, prefixes, code);
    // Five 'A's become the repeat prefix, '%' (5 + 32) and 'A'.
    if (run >= 3) {
      element[n++] = prefixes.repeat;
      element[n++] = to_number_char(static_cast<int>(run));
    } else {
      run = std::min<size_t>(run, 2);  // a pair goes as two single bytes
      if (run == 2) {
        std::copy_n(code, c, element + n);
        n += c;
      }
    }
    std::copy_n(code, c, element + n);
    n += c;
    // position_ has not moved yet, so the next call encodes this element again.
    if (length + n > field.size()) break;
    std::copy_n(element, n, field.begin() + static_cast<ptrdiff_t>(length));
    length += n;
    position_ += run;
    room -= static_cast<int>(n);
  }
  r.length = length;
  return r;
}

}  // namespace tolvar
