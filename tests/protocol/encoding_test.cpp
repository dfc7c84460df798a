/*
 * Pins down the packet data field with literal expected strings, then with round trips over seeded
 * random data. A ByteSource feeds an Encoder, which keeps its place between encode_data calls, so
 * one Encoder must serve a whole source until end_of_data. The resulting fields go through
 * decode_data into a sink, and the sink's return value decides whether decoding goes on. The last
 * tests tie data_limit to the encoder: the limit must leave enough room for the characters by
 * which a field may overrun it.
 */
#include "protocol/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/packet.h"
#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

// The order is control, eighth-bit, repeat. A 0 turns that prefix off, and its character is then
// ordinary data.
constexpr Prefixes kPlain{'#', 0, 0};
constexpr Prefixes kEighth{'#', '&', 0};
constexpr Prefixes kRepeat{'#', 0, '~'};
constexpr Prefixes kBoth{'#', '&', '~'};

// A file as the file layer hands it over: 128-byte records, the last one
// as long as the bytes left.
class RecordSource : public ByteSource {
 public:
  explicit RecordSource(std::string data) : data_(std::move(data)) {}
  // The returned span points into record_, so the next call overwrites it. Once the data is used
  // up, n is 0 and the empty span marks the end.
  std::span<const uint8_t> next_block() override {
    size_t n = std::min(kRecordSize, data_.size() - pos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, record_.begin());
    pos_ += n;
    // Counts the final empty read too, which the record test below relies on.
    ++reads;
    return {record_.data(), n};
  }
  int reads = 0;

 private:
  std::string data_;
  size_t pos_ = 0;
  std::array<uint8_t, kRecordSize> record_{};
};

// Makes a single encode_data call. The default limit is far above the 200-byte field, so only the
// field's size bounds the output, and anything that doesn't fit is dropped with the Encoder.
std::string encode_once(std::string_view data, const Prefixes& p, int limit = 1000) {
  MemorySource src(bytes(data));
  Encoder enc(src);
  std::array<uint8_t, 200> field{};
  Encoder::Result r = enc.encode_data(p, limit, field);
  return text(std::span(field).first(r.length));
}

// Takes every byte, unlike the 128-byte area.
class StringSink : public ByteSink {
 public:
  bool put(uint8_t byte) override {
    bytes += static_cast<char>(byte);
    return true;
  }
  std::string bytes;
};

std::string decode(std::string_view field, const Prefixes& p) {
  StringSink sink;
  EXPECT_TRUE(decode_data(bytes(field), p, sink));
  return sink.bytes;
}

// Encodes the whole source packet by packet, checking every field's length.
std::vector<std::string> encode_all(ByteSource& src, const Prefixes& p, int limit,
                                    size_t capacity = kMaxDataField) {
  Encoder enc(src);
  std::vector<std::string> fields;
  std::array<uint8_t, kMaxDataField> field{};
  // The guard turns an encoder that never reports the end into a test failure instead of a hang.
  for (int guard = 0; guard < 100000; ++guard) {
    Encoder::Result r = enc.encode_data(p, limit, std::span(field).first(capacity));
    if (r.end_of_data) return fields;
    EXPECT_GT(r.length, 0u);
    // An element may start while one place is left, and the longest is an unabsorbed pair such as
    // "&#A&#A", six characters. That gives limit - 1 + 6, or limit + 5.
    EXPECT_LE(r.length, static_cast<size_t>(limit) + 5);
    fields.push_back(text(std::span(field).first(r.length)));
  }
  ADD_FAILURE() << "encoder never ended";
  return fields;
}

TEST(EncodeData, SingleBytes) {
  struct Case {
    std::string in;
    Prefixes p;
    std::string out;
  };
  // Control codes move by 64 modulo 128: 0x7F becomes 63, '?'. Without an eighth-bit prefix the
  // high bit stays on the character, so 0x8D gives '#' and 0x4D | 0x80 = 0xCD.
  const Case cases[] = {
      {std::string(1, '\0'), kPlain, "#@"},
      {"\x7f", kPlain, "#?"},
      {"#", kPlain, "##"},
      {"\r\n", kPlain, "#M#J"},
      {"Hello\r\n", kPlain, "Hello#M#J"},
      {"\x80", kEighth, "&#@"},
      {"\xa3", kEighth, "&##"},
      {"&", kEighth, "#&"},
      {"\xff", kEighth, "&#?"},
      {"\xe1", kEighth, "&a"},
      {"\x8d", kPlain, "#\xcd"},
      {"\xe1", kPlain, "\xe1"},
      {"&", kPlain, "&"},
      {"~", kPlain, "~"},
      {"~", kRepeat, "#~"},
      {"\xfe", kBoth, "&#~"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_once(c.in, c.p), c.out) << c.in;
}

TEST(EncodeData, RepeatCounts) {
  struct Case {
    std::string in;
    Prefixes p;
    std::string out;
  };
  // The count character is the run plus 32, so 5 gives '%'. Runs are counted from 3 up to 94,
  // which is why 100 splits into 94 ('~') and 6 ('&'), while two 0x80 bytes are written out twice.
  const Case cases[] = {
      {"aaaaa", kRepeat, "~%a"},
      {"aaa", kRepeat, "~#a"},
      {"aa", kRepeat, "aa"},
      {std::string(100, 'a'), kRepeat, "~~a~&a"},
      {std::string(4, '\0'), kRepeat, "~$#@"},
      {"~", kRepeat, "#~"},
      {"~~~", kRepeat, "~##~"},
      {"\x80\x80", kBoth, "&#@&#@"},
      {"\x80\x80\x80", kBoth, "~#&#@"},
      {"aaaaa", kPlain, "aaaaa"},
      {"abbbc", kRepeat, "a~#bc"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_once(c.in, c.p), c.out) << c.in;
}

TEST(EncodeData, StopsWhenTheRoomIsUsedFinishingTheByteBegun) {
  // Each byte takes one place before it is encoded; the prefix that follows
  // takes the room below 0, so "#@" still goes out whole after "ab".
  EXPECT_EQ(encode_once(std::string("ab\0cd", 5), kPlain, 3), std::string("ab#@"));
  EXPECT_EQ(encode_once("abcdef", kPlain, 4), "abcd");
  EXPECT_EQ(encode_once("abcdef", kPlain, 0), "");
  // An absorbed run costs nothing more than its count.
  EXPECT_EQ(encode_once("xaaaaaaay", kRepeat, 3), "x~'a");
}

TEST(EncodeData, NeverWritesPastTheFieldAndLeavesTheByteForTheNextCall) {
  MemorySource src(bytes("ab\x01\x02"));
  Encoder enc(src);
  // Three bytes hold "ab" but not the two characters of "#A" after it, so the element must wait
  // whole for the next call rather than be split.
  std::array<uint8_t, 3> field{};
  Encoder::Result r = enc.encode_data(kPlain, 10, field);
  EXPECT_EQ(text(std::span(field).first(r.length)), "ab");
  r = enc.encode_data(kPlain, 10, field);
  EXPECT_EQ(text(std::span(field).first(r.length)), "#A");
  r = enc.encode_data(kPlain, 10, field);
  EXPECT_EQ(text(std::span(field).first(r.length)), "#B");
  EXPECT_TRUE(enc.encode_data(kPlain, 10, field).end_of_data);
}

TEST(EncodeData, EndOfDataOnlyWhenNothingWasEncoded) {
  MemorySource src(bytes("xyz"));
  Encoder enc(src);
  std::array<uint8_t, 10> field{};
  Encoder::Result r = enc.encode_data(kPlain, 10, field);
  EXPECT_EQ(r.length, 3u);
  EXPECT_FALSE(r.end_of_data);
  // The call that drained the source had bytes to return, so the end shows only on the next call,
  // and it must stay reported on later ones.
  EXPECT_TRUE(enc.encode_data(kPlain, 10, field).end_of_data);
  EXPECT_TRUE(enc.encode_data(kPlain, 10, field).end_of_data);

  MemorySource empty(bytes(""));
  Encoder none(empty);
  EXPECT_TRUE(none.encode_data(kPlain, 10, field).end_of_data);
}

TEST(EncodeData, RunsStopAtRecordBoundaries) {
  // The records hold 128 and 2 bytes. A run carried over the boundary would give 94 and 36,
  // "~~a~Da", instead.
  RecordSource src(std::string(130, 'a'));
  std::vector<std::string> fields = encode_all(src, kRepeat, 80);
  std::string all;
  for (const auto& f : fields) all += f;
  // 94 + 34 in the first record, the 2 of the second on their own.
  EXPECT_EQ(all, "~~a~Baaa");
}

TEST(EncodeData, EveryByteOfAFileIsEncodedRecordAfterRecord) {
  for (size_t size : {0u, 1u, 127u, 128u, 129u, 256u, 1000u}) {
    std::string data(size, '\0');
    // Neighbouring bytes always differ, so no runs form, and records start at different points of
    // the pattern, so a skipped or repeated record shows up.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7) % 251);
    RecordSource src(data);
    std::string decoded;
    for (const auto& f : encode_all(src, kBoth, 70)) decoded += decode(f, kBoth);
    EXPECT_EQ(decoded, data) << size;
    // The division rounds up to whole records and the 1 is the empty read at the end: 129 bytes
    // take 2 + 1 reads, 0 bytes take 1.
    EXPECT_EQ(src.reads, static_cast<int>((size + 127) / 128) + 1) << size;
  }
}

// Random data under every prefix combination and many limits: the fields
// decode back to the data, and none is longer than the limit plus 5.
TEST(EncodeData, RoundTripsThroughDecodeData) {
  std::mt19937 rng(11);
  const Prefixes combos[] = {kPlain, kEighth, kRepeat, kBoth, {'$', '`', '~'}};
  for (const Prefixes& p : combos) {
    for (int limit : {8, 20, 40, 84}) {
      std::string data(700, '\0');
      // Runs of all lengths, prefix characters and 8-bit bytes.
      for (size_t i = 0; i < data.size();) {
        char c = static_cast<char>(rng() % 3 == 0 ? "#&~\r\x80\xa3\xfe"[rng() % 7] : rng());
        // A quarter of the draws give runs of 0 to 119. Those over 94 need more than one count,
        // and a 0 just draws again.
        size_t run = rng() % 4 == 0 ? rng() % 120 : 1;
        for (size_t k = 0; k < run && i < data.size(); ++k) data[i++] = c;
      }
      RecordSource src(data);
      std::string decoded;
      for (const auto& f : encode_all(src, p, limit)) {
        decoded += decode(f, p);
        if (p.eighth_bit != 0) {
          for (char c : f) ASSERT_EQ(c & 0x80, 0) << "8-bit character with E in use";
        }
      }
      EXPECT_TRUE(decoded == data)
          << "prefixes " << p.control << p.eighth_bit << p.repeat << " limit " << limit;
    }
  }
}

TEST(DecodeData, Fields) {
  struct Case {
    std::string in;
    Prefixes p;
    std::string out;
  };
  // A count is its character minus 32, but at least 1, so a space (0) and '!' (1) both give one
  // byte.
  const Case cases[] = {
      {"#@", kPlain, std::string(1, '\0')},
      {"#?", kPlain, "\x7f"},
      {"##", kPlain, "#"},
      {"Hello#M#J", kPlain, "Hello\r\n"},
      {"&#@", kEighth, "\x80"},
      {"&##", kEighth, "\xa3"},
      {"#&", kEighth, "&"},
      {"&#?", kEighth, "\xff"},
      {"&a", kEighth, "\xe1"},
      {"#\xcd", kPlain, "\x8d"},
      {"~%a", kRepeat, "aaaaa"},
      {"~ a", kRepeat, "a"},
      {"~!a", kRepeat, "a"},
      {"~$#@", kRepeat, std::string(4, '\0')},
      {"~#&#@", kBoth, "\x80\x80\x80"},
      {"#~", kRepeat, "~"},
      {"~", kPlain, "~"},
      {"&", kPlain, "&"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.in, c.p), c.out) << c.in;
}

TEST(DecodeData, FieldEndingInsideAPrefixSequenceKeepsWhatCameBefore) {
  const char* const fields[] = {"ab#", "ab&", "ab~", "ab~%", "ab~%#", "ab~%&", "ab&#"};
  // The helper also expects decode_data to return true, so a truncated sequence is dropped without
  // being an error.
  for (const char* f : fields) EXPECT_EQ(decode(f, kBoth), "ab") << f;
}

// A full area is not a failure: 188 bytes arrive, the last 60 are discarded and decoding still
// succeeds.
TEST(DecodeData, AreaKeepsTheFirst128Bytes) {
  AreaSink area;
  EXPECT_TRUE(decode_data(bytes("~~a~~b"), kRepeat, area));  // 94 a and 94 b
  EXPECT_EQ(text(area.bytes()), std::string(94, 'a') + std::string(34, 'b'));
}

// The D-packet sink: full records go out as they fill; a failed write
// stops decoding with failure.
class MemoryRecords : public RecordSink {
 public:
  std::string written;
  int fail_after = -1;  // records written before the next one fails

 protected:
  bool write_record(std::span<const uint8_t, kRecordSize> record) override {
    // Refuses before appending, so written holds only the records that succeeded. The default of
    // -1 never reaches 0.
    if (fail_after == 0) return false;
    if (fail_after > 0) --fail_after;
    written += text(record);
    return true;
  }
};

TEST(DecodeData, RecordSinkWritesFullRecordsAndKeepsTheRest) {
  MemoryRecords sink;
  ASSERT_TRUE(decode_data(bytes("~~x~~y"), kRepeat, sink));  // 188 bytes
  // The first record takes 94 x and 34 y. The other 60 y stay held, leaving 128 - 60 = 68 free.
  EXPECT_EQ(sink.written, std::string(94, 'x') + std::string(34, 'y'));
  EXPECT_EQ(text(sink.held()), std::string(60, 'y'));
  EXPECT_EQ(sink.free_count(), 68u);
}

TEST(DecodeData, FailedRecordWriteIsReported) {
  MemoryRecords sink;
  // The 282 decoded bytes fill a second record at byte 256. That write fails, and decode_data must
  // pass the failure on.
  sink.fail_after = 1;
  EXPECT_FALSE(decode_data(bytes("~~x~~y~~z"), kRepeat, sink));
  EXPECT_EQ(sink.written.size(), 128u);
}

TEST(DataLimit, SubtractsCheckAndPrefixes) {
  Settings p;
  p.repeat_prefix = kNoRepeatPrefix;
  EXPECT_EQ(data_limit(p, 1), 73);
  EXPECT_EQ(data_limit(p, 3), 71);
  p.eighth_bit_prefix = '&';
  EXPECT_EQ(data_limit(p, 1), 72);
  p.repeat_prefix = kRepeatPrefix;
  EXPECT_EQ(data_limit(p, 1), 70);
  // The eighth-bit prefix costs one place and the repeat prefix two, 73 to 72 to 70. Passing false
  // gives back the repeat prefix's two.
  EXPECT_EQ(data_limit(p, 1, false), 72);
  p.send.packet_length = 94;
  EXPECT_EQ(data_limit(p, 3), 82);
}

// With the limit data_limit gives, LEN stays within the packet length.
TEST(DataLimit, FieldsStayWithinTheSendPacketLength) {
  std::string worst;
  // Pairs of 8-bit control bytes: six characters each with E and R.
  for (int i = 0; i < 400; ++i) worst += (i % 2 == 0) ? "\x81\x81" : "\x82\x82";
  for (int check = 1; check <= 3; ++check) {
    for (uint8_t length : {20, 60, 94}) {
      for (const Prefixes& p : {kPlain, kEighth, kRepeat, kBoth}) {
        Settings params;
        params.send.packet_length = length;
        // Prefixes marks an unused eighth-bit prefix with 0, while the settings get 'Y' here, so
        // the value can't be copied straight across.
        params.eighth_bit_prefix = p.eighth_bit != 0 ? p.eighth_bit : 'Y';
        params.repeat_prefix = p.repeat;
        int limit = data_limit(params, check);
        RecordSource src(worst);
        // LEN also counts the sequence number, the type and the check, hence the 2 + check added
        // to the field's size.
        for (const auto& f : encode_all(src, p, limit))
          ASSERT_LE(static_cast<int>(f.size()) + 2 + check, length) << int{length} << " " << check;
      }
    }
  }
}

}  // namespace
}  // namespace tolvar::test
