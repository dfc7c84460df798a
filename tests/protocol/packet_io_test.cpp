#include "protocol/packet_io.h"

#include <gtest/gtest.h>

#include <string>

#include "files/transfer_displays.h"
#include "protocol/send_init.h"
#include "tests/protocol/bytes.h"
#include "tests/support/scheduled_platform.h"
#include "tests/support/test_platform.h"

namespace tolvar::test {
namespace {

using tolvar::testing::MemoryLine;
using tolvar::testing::ScheduledPlatform;
using tolvar::testing::TestPlatform;

std::string packet(int seq, char type, std::string_view data, int check_type,
                   PacketFrame frame = {}) {
  std::array<uint8_t, kMaxPacket> out{};
  size_t n = build_packet(frame, seq, static_cast<uint8_t>(type), bytes(data), check_type, out);
  return text(std::span(out).first(n));
}

class PacketIoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(port.port_setup()); }

  // Sends a packet with the data and sequence, as a caller would, with the
  // check type in use.
  bool send(char type, std::string_view data, int seq, HiddenRange hidden = {}) {
    Packet p = make_packet(static_cast<uint8_t>(type), seq, check, data);
    p.hidden = hidden;
    return io.spack(p);
  }
  // rpack with the check type in use, as a machine reads; the packet goes
  // into `got`.
  std::optional<uint8_t> rpack() {
    Received r = io.rpack(check);
    if (!r) return std::nullopt;
    got = *r;
    return got.type;
  }
  std::string row(int r) { return platform.test_console().screen().row_trimmed(r); }
  std::string warning() { return row(11).size() > 22 ? row(11).substr(22) : ""; }

  ScheduledPlatform platform;
  Settings settings;
  MemoryLine& com1 = platform.memory_line("com1");
  MemoryLine& com2 = platform.memory_line("com2");
  SerialPort port{platform, settings, com1, com2};
  Video video{platform.console()};
  TransferState transfer;
  uint8_t& interrupt = transfer.interrupt_flag;
  uint8_t& state = transfer.protocol_state;
  uint8_t check = 1;  // the type in use, as the machine reading says
  Packet got;
  ConsoleTransferDisplay display{platform.console(), video, settings};
  PacketIo io{platform, settings, port, transfer, display};
};

// --- spack ---

TEST_F(PacketIoTest, SpackSendsThePacketsOfTheDescription) {
  auto init = put_params(settings, check);
  ASSERT_TRUE(io.spack(make_packet('S', 0, 1, init)));
  EXPECT_EQ(com1.take_sent(), "\x01, S~- @-#Y1~\"\r");

  check = 3;
  ASSERT_TRUE(send('D', "Hello#M#J", 2));
  EXPECT_EQ(com1.take_sent(), "\x01.\"DHello#M#J(R0\r");

  check = 1;
  ASSERT_TRUE(send('N', "", 5));
  EXPECT_EQ(com1.take_sent(), "\x01#%N8\r");
}

TEST_F(PacketIoTest, SpackUsesPaddingMarkAndEndOfLineAsSet) {
  settings.send.padding = 3;
  settings.send.padchar = 0x7F;
  settings.send.start_of_packet = 0x00;
  settings.end_of_line = 0x00;
  transfer.start_exchange(settings);
  ASSERT_TRUE(send('N', "", 5));
  std::string want = "\x7f\x7f\x7f" + packet(5, 'N', "", 1, {0x00, 0x00});
  EXPECT_EQ(com1.take_sent(), want);
  EXPECT_EQ(want[3], '\0');
}

TEST_F(PacketIoTest, SpackCarriesParityOnEveryCharacter) {
  settings.current_port().parity = kParityMark;
  ASSERT_TRUE(send('N', "", 5));
  EXPECT_EQ(com1.take_sent(), "\x81\xa3\xa5\xce\xb8\x8d");
}

TEST_F(PacketIoTest, SpackEmptiesTheReceiveBufferFirst) {
  com1.host_send("stale characters");
  platform.wait(platform.now());
  ASSERT_GT(port.held(), 0);
  ASSERT_TRUE(send('N', "", 5));
  EXPECT_EQ(port.held(), 0);
  // Also what has arrived on the line but has not been taken in yet.
  com1.host_send("more stale characters");
  ASSERT_TRUE(send('N', "", 5));
  EXPECT_EQ(port.held(), 0);
  EXPECT_EQ(com1.pending(), 0u);
}

// A field of a packet other than D replaces the packet data with its
// decoded bytes, at most 128 of them, terminated.
TEST_F(PacketIoTest, DecodedNonDataFieldReplacesThePacketData) {
  PacketData data("~~a~~b");
  decode_packet_data(data, {'#', 0, '~'});
  EXPECT_EQ(data.text(), std::string(94, 'a') + std::string(34, 'b'));
  EXPECT_EQ(data.view().data()[128], 0);
  data.set("F#M");
  decode_packet_data(data, {'#', 0, 0});
  EXPECT_EQ(data.text(), "F\r");
  EXPECT_EQ(data.view().data()[2], 0);
}

TEST_F(PacketIoTest, SpackFailsWhenThePortDoesNotTakeACharacter) {
  com1.set_stalled(true);
  EXPECT_FALSE(send('N', "", 5));
}

TEST_F(PacketIoTest, NonAsciiWarningOnceUntilTheFlagIsCleared) {
  ASSERT_TRUE(send('D', "ab\xe1", 1));
  EXPECT_EQ(warning(), "Warning - Non Ascii char");
  EXPECT_EQ(com1.take_sent().substr(4, 3), "ab\xe1");  // bit 7 travels as it is
  video.set_cursor(11, 22);
  video.clear_to_end_of_line();
  ASSERT_TRUE(send('D', "\xe1", 2));
  EXPECT_EQ(warning(), "");
  transfer.non_ascii_warned = false;
  ASSERT_TRUE(send('D', "\xe1", 3));
  EXPECT_EQ(warning(), "Warning - Non Ascii char");
}

TEST_F(PacketIoTest, DebugLinesShowWholePacketsAtRows12And14) {
  settings.debug = true;
  Screen& screen = platform.test_console().screen();
  // Whatever was on rows 12, 13 and 14 goes.
  for (int r : {12, 13, 14}) {
    screen.set_cursor(r, 0);
    platform.console().out(std::string(79, 'x'));
  }
  ASSERT_TRUE(send('F', "FOO.TXT", 1));
  EXPECT_EQ(row(12), "Spack:  \x01*!FFOO.TXTE");  // the CR only moves the cursor
  EXPECT_EQ(row(13), "");

  com1.host_send("noise" + packet(1, 'Y', "", 1));
  ASSERT_EQ(rpack(), 'Y');
  EXPECT_EQ(row(14), "Rpack:  noise\x01#!Y?");
  EXPECT_EQ(row(15), "");

  // What came in before a timeout is shown too.
  settings.timer = true;
  com1.host_send("\x01*!FFO");
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(row(14), "Rpack:  \x01*!FFO");
}

TEST_F(PacketIoTest, DebugLineMasksTheHiddenPartOnce) {
  settings.debug = true;
  ASSERT_TRUE(send('G', "C#DIR#pw!", 0, {3, 6}));
  EXPECT_EQ(row(12).substr(8, 4 + 9), "\x01, GC#D***pw!");
  EXPECT_EQ(com1.take_sent().substr(4, 9), "C#DIR#pw!");  // the packet itself is whole
  ASSERT_TRUE(send('G', "C#DIR#pw!", 0));
  EXPECT_EQ(row(12).substr(8, 4 + 9), "\x01, GC#DIR#pw!");
}

// --- rpack: lines and packets ---

TEST_F(PacketIoTest, RpackAcceptsPacketsAfterNoiseWithEachCheckType) {
  for (int type = 1; type <= 3; ++type) {
    check = static_cast<uint8_t>(type);
    com1.host_send("line noise \x7e\x05" + packet(1, 'F', "FOO.TXT", type));
    ASSERT_EQ(rpack(), 'F') << type;
    EXPECT_EQ(got.data.text(), "FOO.TXT");
    EXPECT_EQ(got.seq, 1);
    EXPECT_EQ(got.check_type, type);
  }
}

TEST_F(PacketIoTest, RpackResults) {
  struct Case {
    const char* what;
    uint8_t check_before;
    std::string line;
    std::optional<uint8_t> type;
    uint8_t check_after;
  };
  std::string d3 = packet(2, 'D', "Hello#M#J", 3);
  std::string bad = packet(1, 'F', "FOO.TXT", 1);
  bad[5] ^= 1;
  std::string n2_bad = packet(4, 'N', "", 2);
  n2_bad[4] ^= 1;
  const Case cases[] = {
      {"second MARK inside a damaged packet", 3, "\x01.\"DHel" + d3, 'D', 3},
      {"bare end-of-line first, then a packet", 3, "\r\r" + d3, 'D', 3},
      {"bad block check", 1, bad, std::nullopt, 1},
      {"no MARK at all", 1, "just text\r", std::nullopt, 1},
      {"line ends inside the packet", 1, "\x01*!FFOO\r", std::nullopt, 1},
      {"LEN too small for the check", 2, "\x01\"!YE\r", std::nullopt, 2},
      {"N with no check character", 2, "\x01\"%N\r", std::nullopt, 2},
      {"N with four check characters", 2, "\x01&%NABCD\r", std::nullopt, 2},
      {"N with a 2-character check", 1, packet(4, 'N', "", 2), 'N', 2},
      {"N with a 3-character check", 2, packet(4, 'N', "", 3), 'N', 3},
      {"damaged N keeps the type in use", 1, n2_bad, std::nullopt, 1},
      {"S with type 3 in use", 3, packet(0, 'S', "~- @-#Y3~", 1), 'S', 1},
  };
  for (const Case& c : cases) {
    check = c.check_before;
    com1.host_send(c.line);
    // A silent line after it ends the wait: TIMER ON.
    settings.timer = true;
    EXPECT_EQ(rpack(), c.type) << c.what;
    // The packet tells the check it came with: S and N their own.
    if (c.type) {
      EXPECT_EQ(got.check_type, c.check_after) << c.what;
    }
    EXPECT_EQ(state, 0) << c.what;
    port.port_flush();
  }
}

TEST_F(PacketIoTest, APacketGoesWithTheCheckTypeItCarries) {
  com1.host_send(packet(4, 'N', "", 2));
  ASSERT_EQ(rpack(), 'N');
  check = got.check_type;
  ASSERT_TRUE(send('Y', "", 3));
  EXPECT_EQ(com1.take_sent(), packet(3, 'Y', "", 2));
}

TEST_F(PacketIoTest, PacketsThatArriveTogetherAreReadOneAtATime) {
  com1.host_send(packet(1, 'D', "first", 1) + packet(2, 'D', std::string(80, 'y'), 1) +
                 packet(3, 'Z', "", 1));
  ASSERT_EQ(rpack(), 'D');
  EXPECT_EQ(got.data.text(), "first");
  ASSERT_EQ(rpack(), 'D');
  EXPECT_EQ(got.data.text(), std::string(80, 'y'));
  ASSERT_EQ(rpack(), 'Z');
  EXPECT_EQ(got.seq, 3);
}

TEST_F(PacketIoTest, LinesOf97CharactersWithoutEndOfLineAreDropped) {
  // 97 characters go; the rest is the start of a new line.
  std::string first = "\x01~!D" + std::string(93, 'x');  // a packet too long to be one
  com1.host_send(first + "junk" + packet(0, 'Y', "", 1));
  ASSERT_EQ(rpack(), 'Y');
  EXPECT_EQ(text(io.line()), "junk" + packet(0, 'Y', "", 1));
}

TEST_F(PacketIoTest, ReceivedParityIsStrippedUnlessParityIsNone) {
  std::string wire = packet(1, 'F', "FOO.TXT", 1);
  std::string marked;
  for (char c : wire) marked += static_cast<char>(c | 0x80);
  marked.back() = '\r';  // the end-of-line as the receiver looks for it
  settings.timer = true;
  com1.host_send(marked);
  EXPECT_EQ(rpack(), std::nullopt);  // NONE keeps bit 7: no MARK is seen
  settings.current_port().parity = kParitySpace;
  com1.host_send(marked);
  ASSERT_EQ(rpack(), 'F');
  EXPECT_EQ(got.data.text(), "FOO.TXT");
}

TEST_F(PacketIoTest, OtherStartOfPacket) {
  settings.receive.start_of_packet = 0x1E;
  com1.host_send(packet(1, 'Y', "", 1) + packet(2, 'Y', "", 1, {0x1E, '\r'}));
  ASSERT_EQ(rpack(), std::nullopt);  // the line with MARK 01h holds no packet
  ASSERT_EQ(rpack(), 'Y');
  EXPECT_EQ(got.seq, 2);
}

TEST_F(PacketIoTest, HandshakeCharacterEndsTheLineTurnaround) {
  PortRecord& rec = settings.current_port();
  rec.handshake = true;
  rec.flow_control = false;
  rec.handshake_char = 0x11;
  com1.host_send(packet(1, 'Y', "", 1) + "after\x11" + "next");
  ASSERT_EQ(rpack(), 'Y');
  EXPECT_EQ(port.held(), 4);  // "next" is still there
  // No handshake character: the wait for it times out and rpack fails.
  port.port_flush();
  settings.timer = true;
  com1.host_send(packet(2, 'Y', "", 1));
  EXPECT_EQ(rpack(), std::nullopt);
}

// --- rpack: time-outs and keys ---

TEST_F(PacketIoTest, TimerOnSendTimeout2FailsAfterTwoSecondsOfSilence) {
  settings.timer = true;
  settings.send.timeout = 2;
  transfer.start_exchange(settings);
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(platform.elapsed(), 2000);
  EXPECT_EQ(state, 0);
}

TEST_F(PacketIoTest, TheTimeoutIsPerCharacter) {
  settings.timer = true;
  settings.send.timeout = 2;
  transfer.start_exchange(settings);
  // One character every 1.5 s: the packet takes 9 s but never 2 s between two.
  std::string wire = packet(0, 'Y', "", 1);
  for (size_t i = 0; i < wire.size(); ++i)
    platform.at(static_cast<Millis>(1500 * (i + 1)), wire.substr(i, 1));
  ASSERT_EQ(rpack(), 'Y');
  EXPECT_EQ(platform.elapsed(), 1500 * static_cast<Millis>(wire.size()));
  // A gap of 2 s within the next packet ends it.
  platform.at(platform.elapsed() + 1000, wire.substr(0, 3));
  platform.at(platform.elapsed() + 4000, wire.substr(3));
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(platform.elapsed(), 1500 * static_cast<Millis>(wire.size()) + 3000);
}

TEST_F(PacketIoTest, TimerOffWaitsForEver) {
  for (bool timer_on_zero : {false, true}) {
    settings.timer = timer_on_zero;
    settings.send.timeout = timer_on_zero ? 0 : 8;
    transfer.start_exchange(settings);
    Millis begin = platform.elapsed();
    platform.at(begin + 10 * 60 * 1000, packet(0, 'Y', "", 1));
    ASSERT_EQ(rpack(), 'Y');
    EXPECT_EQ(platform.elapsed() - begin, 10 * 60 * 1000);
  }
}

TEST_F(PacketIoTest, TimerOffOnlyACharacterEnterOrCtrlCEndTheWait) {
  // Other keys are consumed and ignored, the wait goes on.
  platform.at(1000, "abc\x01", true);
  platform.at(2 * 3600 * 1000, "\r", true);
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(platform.elapsed(), 2 * 3600 * 1000);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(interrupt, 0);
  EXPECT_FALSE(platform.test_console().key_waiting());

  platform.at(3 * 3600 * 1000, "\x03", true);
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(interrupt, 'C');
  EXPECT_EQ(state, 'A');
  EXPECT_EQ(com1.take_sent(), "");
}

TEST_F(PacketIoTest, CtrlCFromOutsideEndsTheWait) {
  platform.set_break_handler([&] {
    interrupt = 'C';
    state = 'A';
  });
  platform.send_break();
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(state, 'A');
}

TEST_F(PacketIoTest, CtrlESendsUserInterventionWhenThePacketArrives) {
  ASSERT_TRUE(send('N', "", 7));  // the E packet takes the last sequence number
  com1.take_sent();
  platform.at(1000, "\x05", true);
  platform.at(5000, packet(7, 'Y', "", 1));
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(interrupt, 'E');
  EXPECT_EQ(state, 'A');
  EXPECT_EQ(com1.take_sent(), packet(7, 'E', "User intervention", 1));
  EXPECT_EQ(platform.elapsed(), 5000);  // the wait went on until then
}

TEST_F(PacketIoTest, CtrlEDuringAWaitThatTimesOut) {
  settings.timer = true;
  platform.at(1000, "\x05", true);
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(state, 'A');
  EXPECT_EQ(com1.take_sent(), packet(0, 'E', "User intervention", 1));
}

TEST_F(PacketIoTest, CtrlXAndCtrlZLetThePacketThroughWithAWarning) {
  struct Case {
    const char* key;
    uint8_t flag;
    const char* notice;
  };
  const Case cases[] = {{"\x18", 'X', "File interrupt"}, {"\x1a", 'Z', "File group interrupt"}};
  for (const Case& c : cases) {
    interrupt = 0;
    Millis begin = platform.elapsed();
    platform.at(begin + 100, c.key, true);
    platform.at(begin + 200, packet(3, 'Y', "", 1));
    ASSERT_EQ(rpack(), 'Y') << c.key;
    EXPECT_EQ(interrupt, c.flag);
    EXPECT_EQ(warning(), c.notice);
    EXPECT_EQ(state, 0);
  }
  // Already set before the packet: no new notice.
  video.set_cursor(11, 22);
  video.clear_to_end_of_line();
  com1.host_send(packet(4, 'Y', "", 1));
  ASSERT_EQ(rpack(), 'Y');
  EXPECT_EQ(warning(), "");
}

TEST_F(PacketIoTest, InterruptNoticeOnATimeoutAndNoneInScreenOutputMode) {
  settings.timer = true;
  platform.at(100, "\x18", true);
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_EQ(warning(), "File interrupt");
  EXPECT_EQ(state, 0);

  video.set_cursor(11, 22);
  video.clear_to_end_of_line();
  display.set_screen_output(true);
  interrupt = 0;
  platform.at(platform.elapsed() + 100, "\x1a", true);
  platform.at(platform.elapsed() + 200, packet(1, 'Y', "", 1));
  ASSERT_EQ(rpack(), 'Y');
  EXPECT_EQ(interrupt, 'Z');
  EXPECT_EQ(warning(), "");
}

TEST_F(PacketIoTest, ALostLineFailsAtOnce) {
  com1.vanish();
  EXPECT_EQ(rpack(), std::nullopt);
  EXPECT_TRUE(port.line_lost());
  EXPECT_FALSE(send('N', "", 0));
}

// A plain console (a script or a pipe): typed-ahead lines are the command
// loop's, so rpack leaves them queued.
class PlainConsole : public tolvar::TestConsole {
 public:
  Mode mode() const override { return Mode::kPlain; }
};

class PlainPlatform : public ScheduledPlatform {
 public:
  Console& console() override { return plain; }
  PlainConsole plain;
};

TEST(PacketIoPlain, TypedAheadLinesStayForTheCommandLoop) {
  PlainPlatform platform;
  Settings settings;
  settings.timer = true;
  SerialPort port{platform, settings, platform.memory_line("com1"), platform.memory_line("com2")};
  ASSERT_TRUE(port.port_setup());
  Video video{platform.console()};
  TransferState transfer;
  ConsoleTransferDisplay display{platform.console(), video, settings};
  PacketIo io{platform, settings, port, transfer, display};
  platform.plain.type("exit\r");
  EXPECT_FALSE(io.rpack(1));
  EXPECT_EQ(platform.elapsed(), 8000);  // the timeout, not the Enter, ended it
  ASSERT_TRUE(platform.plain.key_waiting());
  EXPECT_EQ(platform.plain.poll_key()->ascii, 'e');

  // DEBUG lines come out as lines of their own, one per packet.
  settings.debug = true;
  ASSERT_TRUE(io.spack(make_packet('N', 5, 1)));
  ASSERT_TRUE(io.spack(make_packet('N', 5, 1)));
  std::string log = platform.plain.plain_text();
  size_t first = log.find("Spack:  ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("#%N8", first), std::string::npos) << log;
  EXPECT_NE(log.find("Spack:  ", first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace tolvar::test
