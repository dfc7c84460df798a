#include "protocol/packet.h"

#include <algorithm>

namespace tolvar {

namespace {

constexpr uint16_t kCrcPolynomial = 0x8408;

// The CRC register after eight steps, least significant bit first, from a
// value that has only four bits set; two such entries make up one byte.
constexpr uint16_t crc_of_bits(uint16_t value) {
  uint16_t c = value;
  for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
  return c;
}

struct CrcTables {
  std::array<uint16_t, 16> low{};   // indexed by the low four bits
  std::array<uint16_t, 16> high{};  // indexed by the high four bits
};

constexpr CrcTables make_crc_tables() {
  CrcTables t;
  for (uint16_t i = 0; i < 16; ++i) {
    t.low[i] = crc_of_bits(i);
    t.high[i] = crc_of_bits(static_cast<uint16_t>(i << 4));
  }
  return t;
}

constexpr CrcTables kCrcTables = make_crc_tables();

}  // namespace

uint16_t checksum(std::span<const uint8_t> chars) {
  uint16_t sum = 0;
  for (uint8_t c : chars) sum = static_cast<uint16_t>(sum + c);
  return sum;
}

uint16_t crc16(std::span<const uint8_t> chars) {
  uint16_t crc = 0;
  for (uint8_t c : chars) {
    uint8_t index = static_cast<uint8_t>(c ^ (crc & 0xFF));
    crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTables.low[index & 0x0F] ^
                                kCrcTables.high[index >> 4]);
  }
  return crc;
}

size_t block_check(int type, std::span<const uint8_t> chars, std::span<uint8_t, 3> out) {
  if (type == 3) {
    uint16_t c = crc16(chars);
    out[0] = to_number_char((c >> 12) & 0x0F);
    out[1] = to_number_char((c >> 6) & 0x3F);
    out[2] = to_number_char(c & 0x3F);
    return 3;
  }
  uint16_t sum = checksum(chars);
  if (type == 2) {
    out[0] = to_number_char((sum >> 6) & 0x3F);
    out[1] = to_number_char(sum & 0x3F);
    return 2;
  }
  int s = sum & 0xFF;
  out[0] = to_number_char((s + s / 64) % 64);
  return 1;
}

size_t build_packet(PacketFrame frame, int seq, uint8_t type, std::span<const uint8_t> data,
                    int check_type, std::span<uint8_t, kMaxPacket> out) {
  if (check_type < 1 || check_type > 3) check_type = 1;
  size_t room = static_cast<size_t>(kMaxLen - 2 - check_type);
  data = data.first(std::min(data.size(), room));
  size_t n = 0;
  out[n++] = frame.mark;
  out[n++] = to_number_char(static_cast<int>(data.size()) + 2 + check_type);
  out[n++] = to_number_char(seq % kSequenceModulus);
  out[n++] = type;
  std::copy(data.begin(), data.end(), out.begin() + n);
  n += data.size();
  std::array<uint8_t, 3> check{};
  size_t checks = block_check(check_type, std::span<const uint8_t>(out).subspan(1, n - 1), check);
  std::copy_n(check.begin(), checks, out.begin() + n);
  n += checks;
  out[n++] = frame.end_of_line;
  return n;
}

ParsedPacket parse_packet(std::span<const uint8_t> line, uint8_t mark, uint8_t end_of_line,
                          int check_in_use) {
  using Status = ParsedPacket::Status;
  ParsedPacket p;
  size_t i = 0;
  // The next character of the line, or -1 where the line ends.
  auto take = [&]() -> int {
    if (i >= line.size() || line[i] == end_of_line) return -1;
    return line[i++];
  };

  for (;;) {
    int c = take();
    if (c < 0) return p;
    if (c == mark) break;
  }

  // One attempt per MARK: a MARK inside the packet starts the next attempt.
  for (;;) {
    size_t start = i;  // LEN
    int fields[3];     // LEN, SEQ, TYPE
    bool new_mark = false;
    for (int& f : fields) {
      f = take();
      if (f < 0) return p;
      if (f == mark) {
        new_mark = true;
        break;
      }
    }
    if (new_mark) continue;
    int len = from_number_char(static_cast<uint8_t>(fields[0]));
    int seq = from_number_char(static_cast<uint8_t>(fields[1]));
    uint8_t type = static_cast<uint8_t>(fields[2]);
    int checks = type == 'S' ? 1 : type == 'N' ? len - 2 : check_in_use;
    int data_length = len - 2 - checks;
    if (len > kMaxLen || seq < 0 || seq >= kSequenceModulus || checks < 1 || checks > 3 ||
        data_length < 0) {
      // Not a packet; the MARK of one that follows may still be in the line.
      for (;;) {
        int c = take();
        if (c < 0) {
          p.status = Status::kMalformed;
          return p;
        }
        if (c == mark) break;
      }
      continue;
    }
    for (int k = 0; k < data_length + checks; ++k) {
      int c = take();
      if (c < 0) return p;
      if (c == mark) {
        new_mark = true;
        break;
      }
    }
    if (new_mark) continue;

    std::span<const uint8_t> covered = line.subspan(start, 3 + static_cast<size_t>(data_length));
    std::array<uint8_t, 3> expected{};
    block_check(checks, covered, expected);
    std::span<const uint8_t> got =
        line.subspan(start + covered.size(), static_cast<size_t>(checks));
    p.type = type;
    p.seq = static_cast<uint8_t>(seq);
    p.check_type = static_cast<uint8_t>(checks);
    p.data = covered.subspan(3);
    p.status =
        std::equal(got.begin(), got.end(), expected.begin()) ? Status::kOk : Status::kBadCheck;
    return p;
  }
}

}  // namespace tolvar
