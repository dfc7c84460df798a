#include "protocol/packet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "protocol/encoding.h"
#include "protocol/send_init.h"
#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

using Status = ParsedPacket::Status;

std::string packet(int seq, char type, std::string_view data, int check_type,
                   PacketFrame frame = {}) {
  std::array<uint8_t, kMaxPacket> out{};
  size_t n = build_packet(frame, seq, static_cast<uint8_t>(type), bytes(data), check_type, out);
  return text(std::span(out).first(n));
}

TEST(NumberChars, MapSmallNumbersToPrintablesAndToggleControls) {
  EXPECT_EQ(to_number_char(0), ' ');
  EXPECT_EQ(to_number_char(94), '~');
  EXPECT_EQ(from_number_char('~'), 94);
  EXPECT_EQ(control_toggle(0x00), '@');
  EXPECT_EQ(control_toggle(0x1F), '_');
  EXPECT_EQ(control_toggle(0x7F), '?');
  EXPECT_EQ(control_toggle('?'), 0x7F);
  EXPECT_EQ(control_toggle('M'), '\r');
  EXPECT_EQ(next_sequence(63), 0);
  EXPECT_EQ(previous_sequence(0), 63);
}

TEST(BlockCheck, CrcOfTheNineDigitsIs2189h) {
  EXPECT_EQ(crc16(bytes("123456789")), 0x2189);
}

// Every way of computing the CRC (tables eight characters at a time,
// folding 16 at a time) must give the same result as shifting the
// polynomial through bit by bit, at every length around the steps' edges.
TEST(BlockCheck, CrcTablesAgreeWithBitwiseCrc) {
  auto bitwise = [](std::span<const uint8_t> data) {
    uint16_t c = 0;
    for (uint8_t b : data) {
      c ^= b;
      for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
    }
    return c;
  };
  std::mt19937 rng(7);
  for (size_t len = 0; len <= 200; ++len) {
    std::vector<uint8_t> data(len);
    for (int round = 0; round < 20; ++round) {
      // Random bytes, and all ones or all zeros after a random start.
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      if (round == 1) std::fill(data.begin() + static_cast<long>(len / 2), data.end(), 0xFF);
      if (round == 2) std::fill(data.begin(), data.begin() + static_cast<long>(len / 3), 0);
      const uint16_t want = bitwise(data);
      ASSERT_EQ(crc16(data), want) << "length " << len;
      ASSERT_EQ(crc_ways::by_tables(data), want) << "length " << len;
      if (crc_ways::folding_usable()) {
        ASSERT_EQ(crc_ways::by_folding(data), want) << "length " << len;
      }
    }
  }
}

// The packets of the protocol description, byte for byte.
TEST(BuildPacket, KnownPackets) {
  struct Case {
    const char* what;
    int seq;
    char type;
    std::string data;
    int check;
    std::string wire;
  };
  const Case cases[] = {
      {"default Send-Init", 0, 'S', "~- @-#Y1~", 1, "\x01, S~- @-#Y1~\"\r"},
      {"F type 1", 1, 'F', "FOO.TXT", 1, "\x01*!FFOO.TXTE\r"},
      {"F type 2", 1, 'F', "FOO.TXT", 2, "\x01+!FFOO.TXT*D\r"},
      {"F type 3", 1, 'F', "FOO.TXT", 3, "\x01,!FFOO.TXT'3,\r"},
      {"NAK for 5", 5, 'N', "", 1, "\x01#%N8\r"},
      {"D with Hello CR LF", 2, 'D', "Hello#M#J", 3, "\x01.\"DHello#M#J(R0\r"},
      {"ack of default Send-Init", 0, 'Y', "~- @-#Y1~", 1, "\x01, Y~- @-#Y1~(\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(packet(c.seq, c.type, c.data, c.check), c.wire) << c.what;
}

TEST(BuildPacket, UsesTheFrameAndSequenceModulo64) {
  EXPECT_EQ(packet(69, 'N', "", 1, {0x1E, 0x00}).substr(0, 3), "\x1e#%");
  EXPECT_EQ(packet(0, 'B', "", 1, {0x1E, 0x00}).back(), '\0');
}

TEST(BuildPacket, DataThatLenCannotCountIsLeftOut) {
  std::string long_data(120, 'x');
  std::string wire = packet(0, 'E', long_data, 3);
  EXPECT_EQ(wire[1], '~');                              // LEN 94
  EXPECT_EQ(wire.size(), 1 + 1 + 94 + 1);               // MARK, LEN, 94 counted, EOL
  EXPECT_EQ(wire.substr(4, 89), std::string(89, 'x'));  // 94 - SEQ, TYPE, 3 checks
}

TEST(ParsePacket, EveryBuiltPacketParsesBack) {
  std::mt19937 rng(3);
  for (int check = 1; check <= 3; ++check) {
    // Up to the longest data field LEN can count with this check.
    for (size_t len : {size_t{0}, size_t{1}, size_t{40}, size_t(kMaxLen - 2 - check)}) {
      std::string data(len, ' ');
      for (char& c : data) c = static_cast<char>(' ' + rng() % 95);
      std::string wire = packet(static_cast<int>(len % 64), 'D', data, check);
      ParsedPacket p = parse_packet(bytes(wire), 1, '\r', check);
      ASSERT_EQ(p.status, Status::kOk) << check << " " << len;
      EXPECT_EQ(p.type, 'D');
      EXPECT_EQ(p.seq, len % 64);
      EXPECT_EQ(text(p.data), data);
      EXPECT_EQ(p.check_type, check);
    }
  }
}

TEST(ParsePacket, NoiseBeforeTheMarkIsSkippedWithEachCheckType) {
  for (int check = 1; check <= 3; ++check) {
    std::string line = "garbage\x7f" + packet(1, 'F', "FOO.TXT", check);
    ParsedPacket p = parse_packet(bytes(line), 1, '\r', check);
    ASSERT_EQ(p.status, Status::kOk) << check;
    EXPECT_EQ(text(p.data), "FOO.TXT");
  }
}

TEST(ParsePacket, SecondMarkInsideADamagedPacketStartsAgain) {
  std::string good = packet(2, 'D', "Hello#M#J", 3);
  // A packet cut off in its data, the good one right after it.
  std::string line = "\x01.\"DHel" + good;
  ParsedPacket p = parse_packet(bytes(line), 1, '\r', 3);
  ASSERT_EQ(p.status, Status::kOk);
  EXPECT_EQ(p.seq, 2);
  EXPECT_EQ(text(p.data), "Hello#M#J");
  // A MARK in place of LEN, SEQ or TYPE also starts again.
  for (std::string cut : {"\x01", "\x01.", "\x01.\""}) {
    ParsedPacket q = parse_packet(bytes(cut + good), 1, '\r', 3);
    EXPECT_EQ(q.status, Status::kOk) << cut.size();
  }
  // A first packet whose header is damaged beyond use still gives way to
  // the packet after it.
  const char* const damaged[] = {
      "\x01.aDHel",      // sequence beyond 63
      "\x01\x7f\"DHel",  // LEN beyond 94
      "\x01!\"DHel",     // LEN leaving no room for the check
      "\x01&%NABC",      // N leaving four check characters
      "\x01\"%N",        // N leaving none
  };
  for (const char* d : damaged) {
    std::string two = d + good;
    ParsedPacket q = parse_packet(bytes(two), 1, '\r', 3);
    ASSERT_EQ(q.status, Status::kOk) << d;
    EXPECT_EQ(q.seq, 2) << d;
    EXPECT_EQ(text(q.data), "Hello#M#J") << d;
  }
}

TEST(ParsePacket, CheckLengthOfSAndNPackets) {
  // S always with one check character, whatever the type in use.
  std::string s = packet(0, 'S', "~- @-#Y1~", 1);
  EXPECT_EQ(parse_packet(bytes(s), 1, '\r', 3).check_type, 1);
  EXPECT_EQ(parse_packet(bytes(s), 1, '\r', 3).status, Status::kOk);
  // N with as many as LEN leaves after TYPE.
  for (int check = 1; check <= 3; ++check) {
    std::string n = packet(7, 'N', "", check);
    ParsedPacket p = parse_packet(bytes(n), 1, '\r', 1);
    ASSERT_EQ(p.status, Status::kOk) << check;
    EXPECT_EQ(p.check_type, check);
    EXPECT_EQ(p.seq, 7);
  }
}

TEST(ParsePacket, FailuresAndMalformedPackets) {
  struct Case {
    const char* what;
    std::string line;
    int check_in_use;
    Status status;
  };
  std::string f1 = packet(1, 'F', "FOO.TXT", 1);
  std::string bad_check = f1;
  bad_check[bad_check.size() - 2] ^= 1;
  std::string bad_data = f1;
  bad_data[5] = 'X';
  const Case cases[] = {
      {"empty line", "", 1, Status::kEndedEarly},
      {"no mark", "hello\r", 1, Status::kEndedEarly},
      {"only the end of line", "\r", 1, Status::kEndedEarly},
      {"ends in the header", "\x01*!\r", 1, Status::kEndedEarly},
      {"ends in the data", "\x01*!FFOO\r", 1, Status::kEndedEarly},
      {"ends at the end of the span", "\x01*!FFOO.TXT", 1, Status::kEndedEarly},
      {"bad check character", bad_check, 1, Status::kBadCheck},
      {"damaged data", bad_data, 1, Status::kBadCheck},
      {"type 1 packet read as type 3", f1, 3, Status::kBadCheck},
      {"LEN less than 2 plus the check", "\x01\"!YE\r", 1, Status::kMalformed},
      {"LEN below space", "\x01\x05!Y....\r", 1, Status::kMalformed},
      {"LEN beyond 94", "\x01\x7f!Y....\r", 1, Status::kMalformed},
      {"LEN with bit 7", "\x01\xe0!Y....\r", 1, Status::kMalformed},
      {"N leaving no check", "\x01\"%N\r", 1, Status::kMalformed},
      {"N leaving four checks", "\x01&%NABCD\r", 1, Status::kMalformed},
      {"sequence beyond 63", "\x01#`Y!\r", 1, Status::kMalformed},
      {"sequence below space", "\x01#\x1fY!\r", 1, Status::kMalformed},
      {"check type in use out of range", f1, 0, Status::kMalformed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_packet(bytes(c.line), 1, '\r', c.check_in_use).status, c.status) << c.what;
}

TEST(ParsePacket, OtherMarkAndEndOfLine) {
  std::string wire = packet(3, 'Y', "", 2, {0x1E, 0x1F});
  EXPECT_EQ(parse_packet(bytes(wire), 0x1E, 0x1F, 2).status, Status::kOk);
  EXPECT_EQ(parse_packet(bytes(wire), 0x01, 0x1F, 2).status, Status::kEndedEarly);
}

}  // namespace
}  // namespace tolvar::test
