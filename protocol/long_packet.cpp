#include "protocol/long_packet.h"

#include <algorithm>
#include <array>

#include "protocol/extension_params.h"

namespace tolvar {

namespace {

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrc32Table = make_crc32_table();

void put_crc16(std::span<const uint8_t> covered, uint8_t* out) {
  std::array<uint8_t, 3> c{};
  block_check(3, covered, c);
  std::copy(c.begin(), c.end(), out);
}

}  // namespace

void Crc32::update(std::span<const uint8_t> bytes) {
  uint32_t c = state_;
  for (uint8_t b : bytes) c = kCrc32Table[(c ^ b) & 0xFF] ^ (c >> 8);
  state_ = c;
}

uint32_t crc32(std::span<const uint8_t> bytes) {
  Crc32 c;
  c.update(bytes);
  return c.value();
}

size_t build_long_packet(PacketFrame frame, int seq, uint8_t type, std::span<const uint8_t> data,
                         std::span<uint8_t> out) {
  using namespace long_packet;
  if (data.size() > kMaxData || out.size() < data.size() + kOverhead) return 0;
  uint8_t* p = out.data();
  p[0] = frame.mark;
  p[1] = kLen;
  p[2] = to_number_char(seq % kSequenceModulus);
  p[3] = type;
  put_groups(static_cast<uint32_t>(data.size()), out.subspan(4, 3));
  put_crc16(out.subspan(1, 6), p + 7);
  std::copy(data.begin(), data.end(), p + kHeader);
  const size_t end = kHeader + data.size();
  put_groups(crc32(out.subspan(1, end - 1)), out.subspan(end, kCheck));
  p[end + kCheck] = frame.end_of_line;
  return end + kCheck + 1;
}

LongParsed parse_long_packet(std::span<const uint8_t> line, uint8_t mark, uint8_t end_of_line,
                             size_t max_data) {
  using namespace long_packet;
  using Status = LongParsed::Status;
  LongParsed p;
  const size_t end = static_cast<size_t>(
      std::find(line.begin(), line.end(), end_of_line) - line.begin());
  const uint8_t* const s = line.data();
  auto find_mark = [&](size_t from, size_t to) {
    return static_cast<size_t>(std::find(s + from, s + to, mark) - s);
  };
  size_t at = find_mark(0, end);
  while (at < end) {
    const size_t header_end = std::min(at + kHeader, end);
    const size_t again = find_mark(at + 1, header_end);
    if (again < header_end) {
      at = again;
      continue;
    }
    p = LongParsed{};
    if (header_end < at + kHeader) {
      // A described packet shows itself by its LEN before its header is whole.
      if (at + 1 < end && s[at + 1] != kLen) p.status = Status::kNotLong;
      return p;
    }
    if (s[at + 1] != kLen) {
      p.status = Status::kNotLong;
      return p;
    }
    std::array<uint8_t, 3> check{};
    block_check(3, line.subspan(at + 1, 6), check);
    uint32_t length = 0;
    const int seq = from_number_char(s[at + 2]);
    if (!std::equal(check.begin(), check.end(), s + at + 7) ||
        !get_groups(line.subspan(at + 4, 3), length) || seq < 0 || seq >= kSequenceModulus) {
      // Not to be trusted; a packet may still start at a later MARK.
      p.status = Status::kBadHeader;
      const size_t next = find_mark(at + kHeader, end);
      if (next == end) return p;
      at = next;
      continue;
    }
    p.seq = static_cast<uint8_t>(seq);
    p.type = s[at + 3];
    if (length > max_data) {
      p.status = Status::kTooLong;
      return p;
    }
    const size_t data_end = at + kHeader + length;
    const size_t packet_end = data_end + kCheck;
    const size_t body_end = std::min(packet_end, end);
    const size_t restart = find_mark(at + kHeader, body_end);
    if (restart < body_end) {
      at = restart;
      continue;
    }
    if (body_end < packet_end) {
      p.status = Status::kCutShort;
      return p;
    }
    uint32_t got = 0;
    const bool sound = get_groups(line.subspan(data_end, kCheck), got) &&
                       got == crc32(line.subspan(at + 1, data_end - at - 1));
    p.status = sound ? Status::kOk : Status::kBadCheck;
    if (sound) p.data = line.subspan(at + kHeader, length);
    return p;
  }
  return p;
}

}  // namespace tolvar
