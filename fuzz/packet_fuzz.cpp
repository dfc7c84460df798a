// Fuzzes the parser of received lines. The first bytes choose the MARK, the
// end-of-line character and the block-check type in use; the rest is the
// line. A packet found must lie inside the line, carry a valid sequence and
// check length, and parse back the same once built again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "protocol/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t mark = data[0] & 0x1F;
  uint8_t eol = data[1] & 0x1F;
  int check_in_use = data[2] % 5;  // 0 and 4 are out of range on purpose
  std::span<const uint8_t> line(data + 3, size - 3);

  tolvar::ParsedPacket p = tolvar::parse_packet(line, mark, eol, check_in_use);
  if (p.status != tolvar::ParsedPacket::Status::kOk) return 0;
  if (p.data.data() < line.data() || p.data.data() + p.data.size() > line.data() + line.size())
    std::abort();
  if (p.seq > 63 || p.check_type < 1 || p.check_type > 3 || p.data.size() > tolvar::kMaxDataField)
    std::abort();

  std::array<uint8_t, tolvar::kMaxPacket> again{};
  size_t n = tolvar::build_packet({mark, eol}, p.seq, p.type, p.data, p.check_type, again);
  tolvar::ParsedPacket q = tolvar::parse_packet(std::span(again).first(n), mark, eol, p.check_type);
  // Data holding the MARK or the end-of-line cannot travel; the rest must.
  bool plain = true;
  for (uint8_t c : p.data) plain = plain && c != mark && c != eol;
  if (plain && p.type != mark && p.type != eol &&
      (q.status != tolvar::ParsedPacket::Status::kOk || q.type != p.type || q.seq != p.seq ||
       q.data.size() != p.data.size() || !std::equal(q.data.begin(), q.data.end(), p.data.begin())))
    std::abort();
  return 0;
}
