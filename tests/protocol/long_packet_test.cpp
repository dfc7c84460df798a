/*
 * Checks the long packet builder and parser against each other and against fixed bytes. Most tests
 * build a sound packet through one helper, parse it with a second, and compare status, number and
 * data; the damage tests change a copy in between. The header has its own check, so a packet can
 * fail on its data and still report a trustworthy number, and the table separates these two kinds
 * of failure. The CRC-32 is pinned first, since it guards the data.
 */
#include "protocol/long_packet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/encoding.h"
#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

using Status = LongParsed::Status;

std::vector<uint8_t> bytes_vector(std::string_view s) {
  std::span<const uint8_t> b = bytes(s);
  return {b.begin(), b.end()};
}

// The buffer has room for the data and the fixed costs, and is then cut to what was written. A
// refused build returns 0 and so leaves an empty vector.
std::vector<uint8_t> long_packet(int seq, std::string_view data) {
  std::vector<uint8_t> out(data.size() + long_packet::kOverhead);
  size_t n = build_long_packet({}, seq, 'D', bytes(data), out);
  out.resize(n);
  return out;
}

// 1 is the MARK and 13 the end-of-line, which have to match what the builder writes for default
// framing.
LongParsed parse(std::span<const uint8_t> line, size_t max_data = 8192) {
  return parse_long_packet(line, 1, 13, max_data);
}

TEST(Crc32, CheckValue) {
  EXPECT_EQ(crc32(bytes("123456789")), 0xCBF43926u);
  // Feeding the text in two parts has to give the same value as one call, so the state must carry
  // over between updates.
  Crc32 pieces;
  pieces.update(bytes("1234"));
  pieces.update(bytes("56789"));
  EXPECT_EQ(pieces.value(), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(LongPacket, Layout) {
  // LEN a space, SEQ, TYPE, the length 5 in three groups, the header check,
  // the data, the CRC-32 in six groups, EOL.
  std::vector<uint8_t> p = long_packet(5, "Hello");
  std::string t = text(p);
  ASSERT_EQ(t.size(), 5 + long_packet::kOverhead);
  EXPECT_EQ(t.substr(0, 7), "\x01 %D  %");
  EXPECT_EQ(t.substr(10, 5), "Hello");
  EXPECT_EQ(t.back(), '\r');
  EXPECT_EQ(t, "\x01 %D  %/%9Hello O&7\"F\r");
  std::array<uint8_t, 3> h{};
  // The header check covers positions 1 to 6, from LEN to the last length group. The MARK is left
  // out, and the three check characters follow at 7 to 9.
  block_check(3, std::span<const uint8_t>(p).subspan(1, 6), h);
  EXPECT_EQ(t.substr(7, 3), text(h));
}

// A file's bytes, encoded as a sender would, in one long packet: the same
// data, number and type come out.
TEST(LongPacket, RoundTripOfEncodedData) {
  // The fixed seed makes every run encode the same 6000 bytes.
  std::mt19937 random(7);
  std::vector<uint8_t> file(6000);
  for (uint8_t& b : file) b = static_cast<uint8_t>(random());
  MemorySource source(file);
  Encoder encoder(source);
  std::vector<uint8_t> field(8192 + 8);
  Prefixes prefixes;
  prefixes.repeat = '~';
  Encoder::Result r = encoder.encode_data(prefixes, 8192 - 5, field);
  field.resize(r.length);
  ASSERT_GT(field.size(), 4000u);
  std::vector<uint8_t> out(field.size() + long_packet::kOverhead);
  size_t n = build_long_packet({}, 63, 'D', field, out);
  ASSERT_EQ(n, out.size());
  LongParsed p = parse(out);
  ASSERT_EQ(p.status, Status::kOk);
  EXPECT_EQ(p.seq, 63);
  EXPECT_EQ(p.type, 'D');
  EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), field.begin(), field.end()));
  // No room, or more data than the length counts: nothing is built.
  EXPECT_EQ(build_long_packet({}, 0, 'D', field, std::span(out).first(n - 1)), 0u);
}

TEST(LongPacket, DamageTable) {
  const std::string data = "The quick brown fox jumps over the lazy dog";
  const std::vector<uint8_t> good = long_packet(9, data);
  auto changed = [&](size_t at, uint8_t c) {
    std::vector<uint8_t> p = good;
    p[at] = c;
    return p;
  };
  // The data starts right after the header, so this is the first of the six check characters;
  // check_at + 5 is the last.
  const size_t check_at = long_packet::kHeader + data.size();
  std::vector<uint8_t> two = changed(5, '!');  // damaged, then a sound one
  std::vector<uint8_t> more = long_packet(10, "after");
  // Dropping the end-of-line puts both packets on one line, so the parser has to give up the bad
  // header and find the second MARK.
  two.pop_back();
  two.insert(two.end(), more.begin(), more.end());
  std::vector<uint8_t> noisy = bytes_vector("noise\x02#");
  noisy.insert(noisy.end(), good.begin(), good.end());
  struct Row {
    const char* what;
    std::vector<uint8_t> line;
    Status status;
    // Left at -1, the row expects an unsound header and the number is not compared.
    int seq = -1;  // checked where the header is sound
    size_t max_data = 8192;
  } rows[] = {
      {"sound", good, Status::kOk, 9},
      {"after noise", noisy, Status::kOk, 9},
      {"a length character", changed(6, '!'), Status::kBadHeader},
      {"a length character that is no group", changed(5, '~'), Status::kBadHeader},
      {"the number", changed(2, '*'), Status::kBadHeader},
      {"the type", changed(3, 'Z'), Status::kBadHeader},
      {"the header check", changed(8, '0'), Status::kBadHeader},
      {"a data character", changed(20, 'x'), Status::kBadCheck, 9},
      // Bits beyond 32 in the first check group must not be lost.
      {"the first check group", changed(check_at, static_cast<uint8_t>(good[check_at] + 4)),
       Status::kBadCheck, 9},
      {"the last check group", changed(check_at + 5, '_'), Status::kBadCheck, 9},
      {"the line ends inside the data", changed(30, '\r'), Status::kCutShort, 9},
      {"more data than agreed", good, Status::kTooLong, 9, data.size() - 1},
      {"just the data agreed", good, Status::kOk, 9, data.size()},
      {"the line ends inside the header", changed(6, '\r'), Status::kEndedEarly},
      {"a described packet", bytes_vector("\x01#%N8\r"), Status::kNotLong},
      {"no MARK", bytes_vector(" %D  %abc\r"), Status::kEndedEarly},
      {"a damaged one, then a sound one", two, Status::kOk, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    LongParsed p = parse(r.line, r.max_data);
    EXPECT_EQ(p.status, r.status);
    if (r.seq >= 0) {
      EXPECT_TRUE(p.header_sound());
      EXPECT_EQ(p.seq, r.seq);
    } else {
      EXPECT_FALSE(p.header_sound());
    }
  }
}

// Any one character changed, to any value: either the packet is refused, or
// what comes out is what went in.
TEST(LongPacket, NoSingleChangeGetsThrough) {
  // 16 data characters and 17 of overhead make 33 positions, each tried with the 255 other values.
  const std::vector<uint8_t> good = long_packet(33, "#M#Jsome data~%a");
  for (size_t at = 0; at < good.size(); ++at) {
    for (int v = 0; v < 256; ++v) {
      if (v == good[at]) continue;
      std::vector<uint8_t> p = good;
      p[at] = static_cast<uint8_t>(v);
      LongParsed r = parse(p);
      // Any refusal will do here, whatever its status; only an accepted packet must still carry
      // the original number and data.
      if (r.status != Status::kOk) continue;
      ASSERT_EQ(r.seq, 33) << at << " " << v;
      ASSERT_EQ(text(r.data), "#M#Jsome data~%a") << at << " " << v;
    }
  }
}

}  // namespace
}  // namespace tolvar::test
