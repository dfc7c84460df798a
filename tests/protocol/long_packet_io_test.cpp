// Long packets through the serial channel once they are agreed: the long
// form goes out for a data field a described packet cannot carry, comes
// back whole, and is refused when damaged, too long or not agreed.
#include <gtest/gtest.h>

#include <string>

#include "files/transfer_displays.h"
#include "protocol/long_packet.h"
#include "protocol/packet_io.h"
#include "tests/protocol/bytes.h"
#include "tests/support/scheduled_platform.h"

namespace tolvar::test {
namespace {

using tolvar::testing::MemoryLine;
using tolvar::testing::ScheduledPlatform;

std::string long_packet_text(int seq, char type, const std::string& data) {
  std::vector<uint8_t> out(data.size() + long_packet::kOverhead);
  size_t n = build_long_packet({}, seq, static_cast<uint8_t>(type), bytes(data), out);
  return text(std::span(out).first(n));
}

class LongPacketIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port.port_setup());
    settings.timer = true;
    transfer.params.send.timeout = 1;
    agree(1000);
  }
  void agree(int length) {
    transfer.params.extension.long_packets = length != 0;
    transfer.params.extension.long_length = length;
  }
  Received rpack() { return io.rpack(3); }

  ScheduledPlatform platform;
  Settings settings;
  MemoryLine& com1 = platform.memory_line("com1");
  MemoryLine& com2 = platform.memory_line("com2");
  SerialPort port{platform, settings, com1, com2};
  Video video{platform.console()};
  TransferState transfer;
  ConsoleTransferDisplay display{platform.console(), video, settings};
  PacketIo io{platform, settings, port, transfer, display};
};

TEST_F(LongPacketIoTest, ALongFieldGoesInTheLongFormAndAShortOneAsDescribed) {
  const std::string data(500, 'x');
  ASSERT_TRUE(io.spack(make_packet('D', 5, 3, data)));
  EXPECT_EQ(com1.take_sent(), long_packet_text(5, 'D', data));
  ASSERT_TRUE(io.spack(make_packet('D', 6, 3, "Hello")));
  std::array<uint8_t, kMaxPacket> out{};
  size_t n = build_packet({}, 6, 'D', bytes("Hello"), 3, out);
  EXPECT_EQ(com1.take_sent(), text(std::span(out).first(n)));  // as ever
}

TEST_F(LongPacketIoTest, ReadsLongDPacketsAndRefusesDamagedOnes) {
  const std::string data(1000, 'y');
  const std::string good = long_packet_text(7, 'D', data);
  struct Case {
    const char* what;
    std::string line;
    bool taken;
  };
  std::string damaged = good;
  damaged[500] = 'z';
  std::string cut = good.substr(0, 600) + "\r";
  const Case cases[] = {
      {"whole", good, true},
      {"a damaged data character", damaged, false},
      {"cut short", cut, false},
      {"a long packet of another type", long_packet_text(7, 'F', "NAME"), false},
      {"longer than agreed", long_packet_text(7, 'D', data + "y"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com1.host_send(c.line);
    Received r = rpack();
    EXPECT_EQ(static_cast<bool>(r), c.taken);
    if (r && c.taken) {
      EXPECT_EQ(r->type, 'D');
      EXPECT_EQ(r->seq, 7);
      EXPECT_EQ(r->data.text(), data);
    }
  }
  // Not agreed, a long packet is no packet; a described one still is.
  agree(0);
  com1.host_send(long_packet_text(7, 'D', "abc"));
  EXPECT_FALSE(rpack());
}

// The line is held up to the agreed length and the long packet's costs:
// anything longer is dropped, and the packet after it is read.
TEST_F(LongPacketIoTest, AnOverlongLineIsDroppedAtTheAgreedBound) {
  agree(200);
  const std::string fits(200, 'a');
  com1.host_send(long_packet_text(1, 'D', fits));
  Received r = rpack();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data.length(), 200u);
  com1.host_send(std::string(250, 'q') + long_packet_text(2, 'D', "after"));
  r = rpack();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->seq, 2);
  EXPECT_EQ(r->data.text(), "after");
}

}  // namespace
}  // namespace tolvar::test
