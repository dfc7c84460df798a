// The long packet of the fast transfer extension: a data field of several
// kilobytes behind a header with a check of its own, so that a damaged
// length or number is found before the data is trusted, and a CRC-32 over
// the whole packet.
//
//   MARK, space, SEQ, TYPE, three groups of the data length, the CRC-16 of
//   LEN through the length (three groups), DATA, the CRC-32 of LEN through
//   DATA (six groups), EOL.
//
// The space in place of LEN is a length no described packet has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/packet.h"

namespace tolvar {

// The 32-bit CRC with polynomial EDB88320h (reflected), initial value
// FFFFFFFFh and final inversion, taken a piece at a time.
class Crc32 {
 public:
  void update(std::span<const uint8_t> bytes);
  uint32_t value() const { return ~state_; }

 private:
  uint32_t state_ = 0xFFFFFFFF;
};
uint32_t crc32(std::span<const uint8_t> bytes);

namespace long_packet {
inline constexpr uint8_t kLen = ' ';
// MARK, LEN, SEQ, TYPE, the length, its check.
inline constexpr size_t kHeader = 10;
inline constexpr size_t kCheck = 6;
// What a packet costs besides its data, the end of line included.
inline constexpr size_t kOverhead = kHeader + kCheck + 1;
// What three groups can count.
inline constexpr size_t kMaxData = 64 * 64 * 64 - 1;
}  // namespace long_packet

// The long packet of `data` into `out`; its length, or 0 when `out` has no
// room for it or the data is longer than the length field counts. The data
// must be encoded already (MARK and EOL never appear in it).
size_t build_long_packet(PacketFrame frame, int seq, uint8_t type, std::span<const uint8_t> data,
                         std::span<uint8_t> out);

struct LongParsed {
  enum class Status : uint8_t {
    kEndedEarly,  // no MARK, or the line ends inside the header
    kNotLong,     // a described packet: its LEN is no space
    kBadHeader,   // the header check fails: nothing of it is trusted
    kTooLong,     // the header is sound, the length above the bound
    kCutShort,    // the header is sound, the line ends inside the data or check
    kBadCheck,    // the header is sound, the data check fails
    kOk,
  };
  Status status = Status::kEndedEarly;
  uint8_t seq = 0;
  uint8_t type = 0;
  std::span<const uint8_t> data;  // within the line, when kOk

  // Number and type can be believed (to refuse the packet by its number).
  bool header_sound() const { return status >= Status::kTooLong; }
};

// Parses the first packet of a received line, which ends at its end-of-line
// character or the end of the span. A MARK inside the packet starts a new
// one. Data longer than `max_data` is refused before anything past the
// header is looked at.
LongParsed parse_long_packet(std::span<const uint8_t> line, uint8_t mark, uint8_t end_of_line,
                             size_t max_data);

}  // namespace tolvar
