// Fuzzes the long-packet parser. The first bytes choose the MARK, the
// end-of-line character, the longest data agreed and one damage; the rest
// is a received line. A packet found must lie inside the line, within the
// bound, and parse back the same once built again. Then the rest is sent as
// the data of a long packet (MARK and EOL taken out), damaged in one place
// other than by a new MARK: what is accepted must be what was sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/long_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tolvar::LongParsed;
  if (size < 6) return 0;
  const uint8_t mark = data[0] & 0x1F;
  uint8_t eol = data[1] & 0x1F;
  if (eol == mark) eol = static_cast<uint8_t>((mark + 1) & 0x1F);
  const size_t max_data = (size_t{data[2]} << 4) | (data[3] & 0x0F);
  const size_t damage_at = data[4];
  const uint8_t damage = data[5];
  std::span<const uint8_t> line(data + 6, size - 6);

  LongParsed p = tolvar::parse_long_packet(line, mark, eol, max_data);
  if (p.status == LongParsed::Status::kOk) {
    if (p.data.data() < line.data() || p.data.data() + p.data.size() > line.data() + line.size())
      std::abort();
    if (p.data.size() > max_data || p.seq > 63) std::abort();
    std::vector<uint8_t> again(p.data.size() + tolvar::long_packet::kOverhead);
    size_t n = tolvar::build_long_packet({mark, eol}, p.seq, p.type, p.data, again);
    LongParsed q = tolvar::parse_long_packet(std::span(again).first(n), mark, eol, max_data);
    bool plain = std::none_of(p.data.begin(), p.data.end(),
                              [&](uint8_t c) { return c == mark || c == eol; });
    if (plain && (q.status != LongParsed::Status::kOk || q.seq != p.seq || q.type != p.type ||
                  !std::equal(q.data.begin(), q.data.end(), p.data.begin(), p.data.end())))
      std::abort();
  }

  // The line as data: what a sender would put in a packet.
  std::vector<uint8_t> sent;
  for (uint8_t c : line)
    if (c != mark && c != eol) sent.push_back(c);
  const uint8_t type = sent.empty() ? 'D' : sent[0];
  if (type == mark || type == eol) return 0;
  std::vector<uint8_t> packet(sent.size() + tolvar::long_packet::kOverhead);
  size_t n = tolvar::build_long_packet({mark, eol}, 42, type, sent, packet);
  if (n != packet.size()) std::abort();
  LongParsed whole = tolvar::parse_long_packet(packet, mark, eol, sent.size());
  if (whole.status != LongParsed::Status::kOk ||
      !std::equal(whole.data.begin(), whole.data.end(), sent.begin(), sent.end()))
    std::abort();
  if (sent.size() > 0) {
    LongParsed less = tolvar::parse_long_packet(packet, mark, eol, sent.size() - 1);
    if (less.status != LongParsed::Status::kTooLong || less.seq != 42) std::abort();
  }
  // A MARK put into the data starts a new packet there, and data may hold
  // the image of a whole packet: that one is then taken, as framing by MARK
  // must. Any other change is found.
  const size_t at = damage_at % n;
  if (packet[at] == damage || damage == mark) return 0;
  packet[at] = damage;
  LongParsed hurt = tolvar::parse_long_packet(packet, mark, eol, sent.size());
  if (hurt.status == LongParsed::Status::kOk &&
      (hurt.seq != 42 || hurt.type != type ||
       !std::equal(hurt.data.begin(), hurt.data.end(), sent.begin(), sent.end())))
    std::abort();
  return 0;
}
