// The packet on the wire: number characters, the control toggle, the three
// block checks, and building and parsing one packet. All of it is
// computation on byte strings; spack and rpack (packet_io.h) put it on the
// line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvar {

// A number 0-94 travels as the character n + 32 (space to tilde).
constexpr uint8_t to_number_char(int n) {
  return static_cast<uint8_t>(n + 32);
}
constexpr int from_number_char(uint8_t c) {
  return int{c} - 32;
}
// Control codes 0-31 become '@' to '_', DEL becomes '?', and back.
constexpr uint8_t control_toggle(uint8_t c) {
  return static_cast<uint8_t>((c + 64) % 128);
}

// Sequence numbers run 0 to 63.
inline constexpr int kSequenceModulus = 64;
constexpr int next_sequence(int n) {
  return (n + 1) % kSequenceModulus;
}
constexpr int previous_sequence(int n) {
  return (n + kSequenceModulus - 1) % kSequenceModulus;
}

// LEN is a number character, so it counts at most 94 characters from SEQ
// through the check; with one check character that leaves 91 for data.
inline constexpr int kMaxLen = 94;
inline constexpr size_t kMaxDataField = kMaxLen - 2 - 1;
// MARK and LEN, the 94 characters LEN can count, and EOL.
inline constexpr size_t kMaxPacket = 2 + kMaxLen + 1;

// The 16-bit sum of the codes, as type 1 and type 2 use it.
uint16_t checksum(std::span<const uint8_t> chars);
// The CRC of type 3: polynomial x^16 + x^12 + x^5 + 1 taken bit-reversed
// (8408h), initial value 0, no final inversion.
uint16_t crc16(std::span<const uint8_t> chars);

// The ways crc16 goes about it, named so that each can be held to the same
// values on any machine.
namespace crc_ways {
// Eight characters at a time from tables; any machine.
uint16_t by_tables(std::span<const uint8_t> chars);
// 16 characters at a time by carry-less multiplication, where the
// processor has it.
bool folding_usable();
// Only where folding_usable says so.
uint16_t by_folding(std::span<const uint8_t> chars);
}  // namespace crc_ways

// The check characters of block-check type 1, 2 or 3 (any other type is
// taken as 1) over LEN through the last data character. Their count.
size_t block_check(int type, std::span<const uint8_t> chars, std::span<uint8_t, 3> out);

// What frames a packet we send.
struct PacketFrame {
  uint8_t mark = 1;
  uint8_t end_of_line = 13;
};

// MARK, LEN, SEQ, TYPE, the data, the check of `check_type` and EOL into
// `out`; the packet's length. Data beyond what LEN can count is left out.
size_t build_packet(PacketFrame frame, int seq, uint8_t type, std::span<const uint8_t> data,
                    int check_type, std::span<uint8_t, kMaxPacket> out);

// One packet found in a received line.
struct ParsedPacket {
  enum class Status : uint8_t {
    kOk,
    kEndedEarly,  // no MARK, or the line ends inside the packet
    kMalformed,   // LEN, SEQ or the check length of an N packet out of range
    kBadCheck,
  };
  Status status = Status::kEndedEarly;
  uint8_t type = 0;
  uint8_t seq = 0;
  uint8_t check_type = 0;         // the number of check characters the packet carried
  std::span<const uint8_t> data;  // within the line
};

// Parses the first packet of a received line (parity already stripped).
// The line ends at its end-of-line character or at the end of the span.
// A MARK inside the packet starts a new packet. S packets carry a 1-character
// check, N packets as many as LEN leaves after TYPE (1 to 3), the others
// `check_in_use`.
ParsedPacket parse_packet(std::span<const uint8_t> line, uint8_t mark, uint8_t end_of_line,
                          int check_in_use);

}  // namespace tolvar
