#include "protocol/clean_encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

const CleanLine kFlowOn{.mark = 1, .end_of_line = 13, .partner_xon = 0x11, .partner_xoff = 0x13};

TEST(CleanLineSet, WhatTheLineCannotCarry) {
  struct Row {
    const char* what;
    CleanLine line;
    std::vector<int> want;
  } rows[] = {
      {"the defaults, flow control on", kFlowOn, {0x00, 0x01, 0x0D, 0x11, 0x13, 0x7F, 0xFF}},
      {"flow control off", {.mark = 1, .end_of_line = 13}, {0x00, 0x01, 0x0D, 0x7F, 0xFF}},
      {"other frame and flow characters with bit 7",
       {.mark = 2, .end_of_line = 10, .partner_xon = 0x91, .partner_xoff = 0x93},
       {0x00, 0x02, 0x0A, 0x7F, 0x91, 0x93, 0xFF}},
      {"a printable flow character is left out",
       {.mark = 1, .end_of_line = 13, .partner_xon = 'A'},
       {0x00, 0x01, 0x0D, 0x7F, 0xFF}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ByteSet s = clean_line_set(r.line);
    std::vector<int> got;
    for (int b = 0; b < 256; ++b)
      if (s.contains(static_cast<uint8_t>(b))) got.push_back(b);
    EXPECT_EQ(got, r.want);
  }
}

std::string encode_all(std::span<const uint8_t> bytes, const ByteSet& must, const Prefixes& p,
                       int limit) {
  MemorySource source(bytes);
  CleanEncoder e(source);
  std::string out;
  std::vector<uint8_t> field(static_cast<size_t>(limit) + 8);
  for (;;) {
    Encoder::Result r = e.encode(must, p, limit, field);
    if (r.end_of_data) break;
    out += text(std::span(field).first(r.length));
  }
  return out;
}

TEST(CleanEncoding, Elements) {
  const ByteSet must = clean_line_set(kFlowOn);
  Prefixes p;
  p.repeat = '~';
  struct Row {
    std::string in, want;
  } rows[] = {
      {"\x01", "#A"},
      {"\r\n", "#M\n"},  // LF is no concern of the line
      {std::string("\0", 1), "#@"},
      {"\x7f\xff", "#?#\xbf"},
      {"\x11\x13\x91", "#Q#S\x91"},
      {"\x81\x8d\x02", "\x81\x8d\x02"},  // 8 bits compared: not the MARK nor the end of line
      {"#~&", "###~&"},
      {"\xa3\xfe", "\xa3\xfe"},
      {"aaaaa", "~%a"},
      {"\x01\x01\x01", "~##A"},
      {"bb", "bb"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(encode_all(bytes(r.in), must, p, 90), r.want);
  }
}

// Every byte value in runs of every length, and random bytes, packet after
// packet: each field within the limit and free of what the line cannot
// carry, and every way of decoding gives the bytes back.
TEST(CleanEncoding, RoundTripThroughTheDecoder) {
  std::vector<uint8_t> data;
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < b % 5 + 1; ++k) data.push_back(static_cast<uint8_t>(b));
  std::mt19937 random(3);
  for (int k = 0; k < 20000; ++k) data.push_back(static_cast<uint8_t>(random()));
  const ByteSet must = clean_line_set(kFlowOn);
  for (uint8_t repeat : {uint8_t{0}, uint8_t{'~'}}) {
    for (uint8_t eighth : {uint8_t{0}, uint8_t{'&'}}) {
      Prefixes p;
      p.repeat = repeat;
      p.eighth_bit = eighth;
      SCOPED_TRACE(std::to_string(repeat) + " " + std::to_string(eighth));
      MemorySource source(data);
      CleanEncoder e(source);
      std::vector<uint8_t> field(300);
      std::vector<uint8_t> words, vectors, wide;
      struct Collect : ByteSink {
        std::vector<uint8_t>* to;
        bool put(uint8_t b) override {
          to->push_back(b);
          return true;
        }
      };
      const int limit = 200;
      for (;;) {
        Encoder::Result r = e.encode(must, p, limit, field);
        if (r.end_of_data) break;
        ASSERT_LE(r.length, static_cast<size_t>(limit) + 3);
        std::span<const uint8_t> f = std::span(field).first(r.length);
        for (uint8_t c : f) ASSERT_FALSE(must.contains(c)) << int{c};
        Collect a, b, c;
        a.to = &words;
        b.to = &vectors;
        c.to = &wide;
        ASSERT_TRUE(decode_ways::by_words(f, p, a));
        if (decode_ways::vectors_usable(p)) decode_ways::by_vectors(f, p, b);
        if (decode_ways::wide_vectors_usable(p)) decode_ways::by_wide_vectors(f, p, c);
      }
      EXPECT_EQ(words, data);
      if (decode_ways::vectors_usable(p)) {
        EXPECT_EQ(vectors, data);
      }
      if (decode_ways::wide_vectors_usable(p)) {
        EXPECT_EQ(wide, data);
      }
    }
  }
}

// Random bytes cost about 1.03 characters each, not the 1.27 of prefixing
// every control character; text costs nothing extra.
TEST(CleanEncoding, WhatItCosts) {
  std::mt19937 random(11);
  std::vector<uint8_t> noise(1 << 16);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  Prefixes p;
  p.repeat = '~';
  const ByteSet must = clean_line_set(kFlowOn);
  double cost = static_cast<double>(encode_all(noise, must, p, 4000).size()) / noise.size();
  EXPECT_GT(cost, 1.02);
  EXPECT_LT(cost, 1.04);
  std::string prose = "Plain words, with spaces and punctuation; nothing else. ";
  EXPECT_EQ(encode_all(bytes(prose), must, p, 4000), prose);
}

TEST(CleanEncoding, RoomRules) {
  const ByteSet must = clean_line_set(kFlowOn);
  Prefixes p;
  std::string in(10, '\x01');  // two characters each
  MemorySource source(bytes(in));
  CleanEncoder e(source);
  std::array<uint8_t, 16> field{};  // room for eight bytes
  // Room 5: three bytes (the third begun with one place left) is six.
  EXPECT_EQ(e.encode(must, p, 5, field).length, 6u);
  // A field with room for one element only: the next waits.
  EXPECT_EQ(e.encode(must, p, 50, std::span(field).first(3)).length, 2u);
  EXPECT_EQ(e.encode(must, p, 50, field).length, 12u);  // the six left
  Encoder::Result end = e.encode(must, p, 50, field);
  EXPECT_TRUE(end.end_of_data);
  EXPECT_EQ(end.length, 0u);
}

}  // namespace
}  // namespace tolvar::test
