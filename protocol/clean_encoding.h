// Data fields for a clean 8-bit line: only what the line cannot carry is
// prefixed (the packet's MARK and end of line, the flow characters the
// partner's driver takes out, NUL, DEL and FFh, which a receiving driver
// drops, and the prefix characters themselves); every other byte, control
// characters and bytes with bit 7 included, goes as itself. Repeat counts
// are as ever. The fields read back with decode_data unchanged: a plain
// character stands for itself whatever its value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/encoding.h"

namespace tolvar {

// A set of byte values.
class ByteSet {
 public:
  void add(uint8_t b) { bits_[b / 64] |= uint64_t{1} << (b % 64); }
  bool contains(uint8_t b) const { return (bits_[b / 64] >> (b % 64) & 1) != 0; }

 private:
  std::array<uint64_t, 4> bits_{};
};

// What frames our packets and what the partner's driver takes out.
struct CleanLine {
  uint8_t mark = 1;          // our send start-of-packet
  uint8_t end_of_line = 13;  // our send end-of-line
  uint8_t partner_xon = 0;   // 0 = none
  uint8_t partner_xoff = 0;
};

// The bytes that must be prefixed on such a line, besides the prefix
// characters. Only bytes whose low seven bits are a control character or DEL
// can be: their prefixed form toggles those bits. Others are left out (the
// agreement never lets a partner's flow character be one).
ByteSet clean_line_set(const CleanLine& line);

// Fills data fields from a source, packet after packet, prefixing only the
// bytes of `must` and the prefix characters. The room rules are encode_data's:
// each element takes one place of room, each character beyond its first one
// more; the element begun is finished, and an element that would not fit in
// `field` waits for the next call. `prefixes.eighth_bit` is not used for
// prefixing (a clean line carries bit 7), but is still written prefixed when
// it occurs, so that a decoder that has it active reads the field the same.
class CleanEncoder {
 public:
  explicit CleanEncoder(ByteSource& source) : source_(&source) {}
  Encoder::Result encode(const ByteSet& must, const Prefixes& prefixes, int limit,
                         std::span<uint8_t> field);

 private:
  bool have_byte();

  ByteSource* source_;
  std::span<const uint8_t> block_;
  size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace tolvar
