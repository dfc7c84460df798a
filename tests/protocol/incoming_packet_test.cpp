#include "protocol/incoming_packet.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

class IncomingPacketTest : public ::testing::Test {
 protected:
  IncomingPacketTest()
      : port(platform, settings, platform.memory_line("COM1"), platform.memory_line("COM2")) {
    settings.current_port().baud_index = 13;  // 9600
    platform.memory_line("COM1").set_keeps_speed(true);
  }
  void SetUp() override { ASSERT_TRUE(port.port_setup()); }

  // The characters arrive, one at a time or as one read brings them, and
  // the reader takes them, as rpack would.
  void arrive(const std::string& chars, bool together = false) {
    std::string scratch = chars;
    if (together)
      port.receive(std::span(reinterpret_cast<uint8_t*>(scratch.data()), scratch.size()));
    else
      for (char c : chars) port.receive(static_cast<uint8_t>(c));
    while (port.port_input()) {
    }
  }

  TestPlatform platform;
  Settings settings;
  SerialPort port;
};

TEST_F(IncomingPacketTest, CountsWhatLenSaysIsStillOnItsWay) {
  struct Case {
    const char* what;
    std::string chars;
    size_t to_come;
  };
  const Case cases[] = {
      {"nothing yet", "", 0},
      {"noise between packets", "hello", 0},
      {"a MARK", "\x01", 1},
      {"LEN 3: SEQ, TYPE, the check and the end-of-line", "\x01#", 4},
      {"part of it", "\x01# Y", 2},
      {"all but the end-of-line", "\x01# Y5", 1},
      {"the whole packet", "\x01# Y5\r", 0},
      {"LEN 94", "\x01~", 95},
      {"a LEN no packet has", "\x01!", 0},
      {"a MARK starts again inside a packet", "\x01~abc\x01#", 4},
      {"an early end-of-line ends it", "\x01~abc\r", 0},
      {"the next packet after one", "\x01# Y5\r\x01%", 6},
  };
  for (const Case& c : cases) {
    for (bool together : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (together ? ", in one read" : ", one at a time"));
      IncomingPacket hint(port, settings);
      arrive(c.chars, together);
      EXPECT_EQ(hint.still_to_come(), c.to_come);
    }
  }
}

TEST_F(IncomingPacketTest, TheWaitLeavesTheLineAloneForAllButThePacketsLastCharacters) {
  IncomingPacket hint(port, settings);
  EXPECT_EQ(port.quiet_time(), 0);
  arrive("\x01~");  // 95 to come: 16 of them at a time, at 9600 baud, ten bits each
  EXPECT_EQ(port.quiet_time(), 16 * 10'000'000 / 9600);
  // The last three are waited for on the line.
  arrive(std::string(91, 'd'));
  EXPECT_EQ(port.quiet_time(), 10'000'000 / 9600);
  arrive("d");
  EXPECT_EQ(port.quiet_time(), 0);

  // Not while the reader has characters to take.
  arrive("\x01~");
  port.receive('x');
  EXPECT_EQ(port.quiet_time(), 0);
  port.port_input();
  EXPECT_GT(port.quiet_time(), 0);
  // Nothing is on its way once what came is thrown away.
  port.port_flush();
  EXPECT_EQ(port.quiet_time(), 0);

  // Never longer than the bounded waits, on a slow line.
  settings.current_port().baud_index = 3;  // 110
  port.set_baud(13);
  arrive("\x01~");
  EXPECT_EQ(port.quiet_time(), SerialPort::kWaitTime * 1000);
  // No speed to go by: look at the line.
  settings.current_port().baud_index = PortRecord::kBaudUnknown;
  EXPECT_EQ(port.quiet_time(), 0);
  // Nor when the device has another speed than the port is set to.
  settings.current_port().baud_index = 13;
  EXPECT_EQ(port.quiet_time(), 0);
  // Nor on a line whose characters come as fast as its far end writes them.
  settings.current_port().baud_index = 3;
  EXPECT_GT(port.quiet_time(), 0);
  platform.memory_line("COM1").set_keeps_speed(false);
  port.port_restore();
  ASSERT_TRUE(port.port_setup());
  arrive("\x01~");
  EXPECT_EQ(port.quiet_time(), 0);
}

// A line whose characters come faster than its speed says (a speed that
// is only a setting) is found out after one quiet wait, for the command.
TEST_F(IncomingPacketTest, ALineFasterThanItsSpeedIsNotLeftAlone) {
  MemoryLine& line = platform.memory_line("COM1");
  IncomingPacket hint(port, settings);
  arrive("\x01~");
  // At its speed: 17 ms bring 16 characters.
  ASSERT_GT(port.quiet_time(), 0);
  platform.advance(17);
  line.host_send(std::string(16, 'd'));
  port.service();
  arrive("");
  ASSERT_GT(port.quiet_time(), 0);
  // Faster: 60 at once.
  line.host_send(std::string(60, 'd'));
  port.service();
  arrive("");
  arrive("\x01~");
  EXPECT_EQ(port.quiet_time(), 0);
  // The next command looks again.
  port.port_restore();
  ASSERT_TRUE(port.port_setup());
  arrive("\x01~");
  EXPECT_GT(port.quiet_time(), 0);
}

// The platform may ask for the quiet time again before it reads the line
// (its wait went out early to draw the screen): what arrived meanwhile still
// counts against the line's speed, from when the line was first left alone.
TEST_F(IncomingPacketTest, AWaitInPiecesStillFindsAFastLineOut) {
  struct Case {
    const char* what;
    std::string first, second;  // what arrives 3 ms, then 14 ms later
    bool left_alone_after;
  };
  const Case cases[] = {
      {"the rest of the packet at once", std::string(93, 'd'), "", false},
      {"most of it, then the rest", std::string(60, 'd'), std::string(33, 'd'), false},
      {"at the line's speed", "ddd", std::string(13, 'd'), true},
  };
  MemoryLine& line = platform.memory_line("COM1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port.port_restore();
    ASSERT_TRUE(port.port_setup());
    IncomingPacket hint(port, settings);
    arrive("\x01~");
    ASSERT_GT(port.quiet_time(), 0);
    platform.advance(3);
    line.host_send(c.first);
    port.quiet_time();  // the wait goes on, or looks at the line now
    platform.advance(14);
    line.host_send(c.second);
    port.quiet_time();
    port.service();
    arrive("");
    arrive("\x01~");
    EXPECT_EQ(port.quiet_time() > 0, c.left_alone_after);
  }
}

TEST_F(IncomingPacketTest, WithParityTheEighthBitIsTheLines) {
  settings.current_port().parity = kParityEven;
  IncomingPacket hint(port, settings);
  arrive("\x81\xa3");  // MARK, LEN 3 with their parity bits
  EXPECT_EQ(hint.still_to_come(), 4u);
  arrive(" Y5\x8d");
  EXPECT_EQ(hint.still_to_come(), 0u);
}

TEST_F(IncomingPacketTest, TheHintBeforeComesBackWhenOneGoes) {
  IncomingPacket outer(port, settings);
  {
    IncomingPacket inner(port, settings);
    EXPECT_EQ(port.arrival_hint(), &inner);
  }
  EXPECT_EQ(port.arrival_hint(), &outer);
}

}  // namespace
}  // namespace tolvar::testing
