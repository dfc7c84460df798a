// Fuzzes decode_data, and encode_data against it. The first byte chooses
// the prefixes and the mode: decoding the rest as a received field into the
// 128-byte area and into a record sink whose writes may fail; or encoding
// the rest as file data in 128-byte records and decoding it back, which
// must give the data again with no field longer than its room allows.
// A received field is also decoded by each of the decoder's ways that this
// processor has, and its block check computed by each of the check's ways:
// they must all agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/encoding.h"
#include "protocol/packet.h"

namespace {

class Records : public tolvar::RecordSink {
 public:
  explicit Records(int fail_at) : fail_at_(fail_at) {}
  std::vector<uint8_t> bytes;

 protected:
  bool write_record(std::span<const uint8_t, tolvar::kRecordSize> record) override {
    if (fail_at_-- == 0) return false;
    bytes.insert(bytes.end(), record.begin(), record.end());
    return true;
  }

 private:
  int fail_at_;
};

class Collect : public tolvar::ByteSink {
 public:
  bool put(uint8_t b) override {
    bytes.push_back(b);
    return true;
  }
  std::vector<uint8_t> bytes;
};

class RecordSource : public tolvar::ByteSource {
 public:
  explicit RecordSource(std::span<const uint8_t> data) : data_(data) {}
  std::span<const uint8_t> next_block() override {
    size_t n = std::min(tolvar::kRecordSize, data_.size() - pos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, record_.begin());
    pos_ += n;
    return {record_.data(), n};
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  std::array<uint8_t, tolvar::kRecordSize> record_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t mode = data[0];
  tolvar::Prefixes p;
  p.control = (mode & 1) ? '#' : '$';
  p.eighth_bit = (mode & 2) ? '&' : 0;
  p.repeat = (mode & 4) ? '~' : 0;
  std::span<const uint8_t> rest(data + 1, size - 1);

  if (!(mode & 8)) {
    Collect by_words;
    const bool words_ok = tolvar::decode_ways::by_words(rest, p, by_words);
    auto agrees = [&](auto way) {
      Collect out;
      return way(rest, p, out) == words_ok && out.bytes == by_words.bytes;
    };
    if (tolvar::decode_ways::vectors_usable(p) && !agrees(tolvar::decode_ways::by_vectors))
      std::abort();
    if (tolvar::decode_ways::wide_vectors_usable(p) &&
        !agrees(tolvar::decode_ways::by_wide_vectors))
      std::abort();
    if (tolvar::crc_ways::folding_usable() &&
        tolvar::crc_ways::by_folding(rest) != tolvar::crc_ways::by_tables(rest))
      std::abort();

    tolvar::AreaSink area;
    if (!tolvar::decode_data(rest, p, area) || area.bytes().size() > tolvar::kRecordSize)
      std::abort();
    Records records((mode >> 4) % 4);
    bool ok = tolvar::decode_data(rest, p, records);
    if (records.held().size() >= tolvar::kRecordSize) std::abort();
    if (ok && records.bytes.size() % tolvar::kRecordSize != 0) std::abort();
    return 0;
  }

  int limit = 8 + (mode >> 4) * 5;  // 8 to 83
  RecordSource src(rest);
  tolvar::Encoder enc(src);
  Collect decoded;
  std::array<uint8_t, tolvar::kMaxDataField> field{};
  for (;;) {
    tolvar::Encoder::Result r = enc.encode_data(p, limit, field);
    if (r.end_of_data) break;
    if (r.length == 0 || r.length > static_cast<size_t>(limit) + 5) std::abort();
    if (!tolvar::decode_data(std::span(field).first(r.length), p, decoded)) std::abort();
  }
  if (decoded.bytes.size() != rest.size() ||
      !std::equal(decoded.bytes.begin(), decoded.bytes.end(), rest.begin()))
    std::abort();
  return 0;
}
