// Fuzzes the encoding for a clean 8-bit line against the decoder. The first
// bytes choose the frame and flow characters, the prefixes and the room;
// the rest is file data in 128-byte records. Every field must keep to its
// room, hold none of the bytes the line cannot carry, and decode, by every
// way of decoding this processor has, to the data again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/clean_encoding.h"

namespace {

class Records : public tolvar::ByteSource {
 public:
  explicit Records(std::span<const uint8_t> data) : data_(data) {}
  std::span<const uint8_t> next_block() override {
    std::span<const uint8_t> b = data_.first(std::min(data_.size(), tolvar::kRecordSize));
    data_ = data_.subspan(b.size());
    return b;
  }

 private:
  std::span<const uint8_t> data_;
};

class Collect : public tolvar::ByteSink {
 public:
  bool put(uint8_t b) override {
    bytes.push_back(b);
    return true;
  }
  std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvar;
  if (size < 6) return 0;
  CleanLine line{.mark = static_cast<uint8_t>(data[0] & 0x1F),
                 .end_of_line = static_cast<uint8_t>(data[1] & 0x1F),
                 .partner_xon = data[2],
                 .partner_xoff = data[3]};
  const uint8_t quotes[] = {'#', '$', '@', '?', '!'};
  Prefixes p;
  p.control = quotes[data[4] % 5];
  p.repeat = (data[4] & 8) ? uint8_t{'~'} : uint8_t{0};
  p.eighth_bit = (data[4] & 16) ? uint8_t{'&'} : uint8_t{0};
  // A control prefix of '@' or '?' makes NUL or DEL read as the prefix
  // itself (so it is in the described encoding too): not a case of this one.
  if (p.control == '@' || p.control == '?') p.control = '#';
  const int limit = 1 + data[5] * 17;
  std::span<const uint8_t> file(data + 6, size - 6);

  const ByteSet must = clean_line_set(line);
  Records source(file);
  CleanEncoder e(source);
  std::vector<uint8_t> field(static_cast<size_t>(limit) + 4);
  Collect words, vectors, wide;
  for (;;) {
    Encoder::Result r = e.encode(must, p, limit, field);
    if (r.end_of_data) break;
    if (r.length == 0 || r.length > static_cast<size_t>(limit) + 3) std::abort();
    std::span<const uint8_t> f = std::span(field).first(r.length);
    for (uint8_t c : f)
      if (must.contains(c)) std::abort();
    decode_ways::by_words(f, p, words);
    if (decode_ways::vectors_usable(p)) decode_ways::by_vectors(f, p, vectors);
    if (decode_ways::wide_vectors_usable(p)) decode_ways::by_wide_vectors(f, p, wide);
  }
  auto same = [&](const Collect& c) {
    const std::vector<uint8_t>& got = c.bytes;
    return std::equal(got.begin(), got.end(), file.begin(), file.end());
  };
  if (!same(words)) std::abort();
  if (decode_ways::vectors_usable(p) && !same(vectors)) std::abort();
  if (decode_ways::wide_vectors_usable(p) && !same(wide)) std::abort();
  return 0;
}
