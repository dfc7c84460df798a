/*
 * Runs SerialPort against in-memory lines and a platform whose clock the tests read before and
 * after each wait. Characters enter the ring either straight through receive(), or from
 * host_send() on a line, in which case a platform wait has to pass them through the installed
 * receive service. They leave through the port_input calls, while sent() and take_sent() on the
 * line show what the port put out, its own XOFF and XON included. Settings are shared by
 * reference, so a test changes parity or flow control between two calls. Later tests cover
 * PortGuard, which brackets the service, and the keys that may end a wait.
 */
#include "pc/serial_port.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

// Both codes are below 80h, so a copy with bit 7 set is a different byte to the port.
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// Each test starts with the receive service installed and COM1 as the line that port uses; a test
// that needs the service absent calls port_restore() first.
class SerialPortTest : public ::testing::Test {
 protected:
  SerialPortTest()
      : com1(platform.memory_line("COM1")),
        com2(platform.memory_line("COM2")),
        port(platform, settings, com1, com2) {}

  // A fatal failure here makes GoogleTest skip the test body, so the bodies can rely on an open
  // line.
  void SetUp() override { ASSERT_TRUE(port.port_setup()); }

  // Goes past the memory line and its pending bytes, so anything that shows up in com1.sent() was
  // put there by the port itself.
  void receive_n(int n, uint8_t ch = 'a') {
    for (int i = 0; i < n; ++i) port.receive(ch);
  }
  // Empties the ring. When an XOFF is outstanding this also makes the port send XON on the way
  // down, so a test that checks sent bytes has to look at them before or after with that in mind.
  std::string take_all() {
    std::string out;
    while (auto c = port.port_input()) out += static_cast<char>(c->ch);
    return out;
  }
  std::string console_text() { return platform.test_console().output(); }

  // Declaration order matters: the references com1 and com2 come from platform, and port is built
  // from all four members before it, so port must be constructed last and destroyed first.
  TestPlatform platform;
  Settings settings;
  MemoryLine& com1;
  MemoryLine& com2;
  SerialPort port;
};

TEST_F(SerialPortTest, NulDelAndFfNeverReachAReaderWhile80hDoes) {
  // The filter compares whole bytes: 00h, 7Fh and FFh are left out, while 80h, which is 00h with
  // bit 7 set, stays and is read back between 41h and FEh.
  for (int b : {0x00, 0x41, 0x7F, 0xFF, 0x80, 0xFE, 0x01}) port.receive(static_cast<uint8_t>(b));
  EXPECT_EQ(take_all(), std::string("A\x80\xFE\x01"));
}

TEST_F(SerialPortTest, HostFlowCharactersAreTakenOutOnlyWhileFlowControlIsOn) {
  // The flow characters act at the moment they are received, not when a reader gets to them: 'a'
  // is still unread when the XOFF already shows in host_stopped().
  port.receive('a');
  port.receive(kXoff);
  EXPECT_TRUE(port.host_stopped());
  port.receive(kXon);
  EXPECT_FALSE(port.host_stopped());
  port.receive('b');
  EXPECT_EQ(take_all(), "ab");

  // The setting is looked up for each received character, so the change works without another
  // port_setup(). From here on 13h and 11h are plain data and reach the reader.
  settings.current_port().flow_control = false;
  port.receive(kXoff);
  port.receive(kXon);
  EXPECT_FALSE(port.host_stopped());
  EXPECT_EQ(take_all(), "\x13\x11");
}

TEST_F(SerialPortTest, FlowCharactersAreComparedOnAllEightBits) {
  // 13h with bit 7 set is 93h, which is no XOFF even though its low seven bits match; it must come
  // out as data.
  port.receive(kXoff | 0x80);
  EXPECT_FALSE(port.host_stopped());
  EXPECT_EQ(take_all(), "\x93");
}

TEST_F(SerialPortTest, TheCharacterAbove1536SendsXoffOnceAndXonGoesOutBelow1536) {
  // Holding exactly 1536 is still within the mark. The XOFF belongs to the character that raises
  // the count to 1537.
  receive_n(1536);
  EXPECT_EQ(com1.sent(), "");
  receive_n(1);  // the 1537th
  EXPECT_EQ(com1.take_sent(), "\x13");
  EXPECT_TRUE(port.xoff_sent());
  // take_sent() above has cleared the line's record, so an empty string here proves that none of
  // these 100 further characters triggered a second XOFF.
  receive_n(100);
  EXPECT_EQ(com1.take_sent(), "") << "XOFF goes out once";
  // 1637 characters are held at this point; taking 100 leaves 1537, and since that is not below
  // the mark no XON may have gone out yet.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(port.port_input());
  ASSERT_EQ(port.held(), 1537);

  // The reads that find 1537 and 1536 held send nothing ...
  EXPECT_EQ(port.port_input()->held, 1536);
  EXPECT_EQ(port.port_input()->held, 1535);
  EXPECT_EQ(com1.sent(), "");
  // ... the first that finds 1535 sends XON before it takes its character.
  std::optional<PortChar> c = port.port_input();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->held, 1534);
  EXPECT_EQ(com1.take_sent(), "\x11");
  EXPECT_FALSE(port.xoff_sent());
  // This read finds 1534 held, also below the mark, but xoff_sent() is already false, so no second
  // XON follows.
  port.port_input();
  EXPECT_EQ(com1.sent(), "");
}

TEST_F(SerialPortTest, TakingManyAtOnceKeepsTheOrderAcrossTheRingsEndAndSendsXonBelowTheMark) {
  // Moves the ring's start to 1000 without reaching the mark. The 1600 characters that follow then
  // fill the 1048 places up to the end of the 2048 and the first 552 from the beginning.
  receive_n(1000, 'p');
  take_all();  // the next characters wrap around the end of the ring
  for (int i = 0; i < 1600; ++i) port.receive(static_cast<uint8_t>('a' + i % 26));
  EXPECT_EQ(com1.take_sent(), "\x13");
  // Smaller than what is held, so the loop needs several calls and at least one chunk lies across
  // the ring's end or touches it. A return of 0 means an empty ring and ends the loop.
  std::array<uint8_t, 100> chunk;
  std::string got;
  while (size_t n = port.port_input(chunk)) got.append(chunk.begin(), chunk.begin() + n);
  std::string want;
  for (int i = 0; i < 1600; ++i) want += static_cast<char>('a' + i % 26);
  EXPECT_EQ(got, want);
  EXPECT_EQ(port.held(), 0);
  EXPECT_EQ(com1.take_sent(), "\x11") << "one XON once the ring is below the mark";
  EXPECT_FALSE(port.xoff_sent());
}

// port_input_until() hands out the stop character as the last one of its piece. It ends at
// whichever comes first: the stop, the end of the room given, or the end of what is held.
TEST_F(SerialPortTest, TakingUpToAStopCharacterLeavesWhatFollowsIt) {
  for (char c : std::string("\rab\rcd")) port.receive(static_cast<uint8_t>(c));
  std::array<uint8_t, 8> line;
  // Narrows the span to the room under test and returns just the characters counted by the call,
  // since the rest of line still holds bytes of earlier calls.
  auto taken = [&](size_t room) {
    const size_t n = port.port_input_until(std::span(line.data(), room), '\r');
    return std::string(line.begin(), line.begin() + n);
  };
  EXPECT_EQ(taken(8), "\r");
  EXPECT_EQ(taken(2), "ab") << "as many as fit";
  EXPECT_EQ(taken(8), "\r");
  EXPECT_EQ(taken(8), "cd") << "no stop: as many as are held";
  EXPECT_EQ(taken(8), "");
}

// What one read brings goes in as it would one byte at a time: NUL, DEL
// and FFh left out, the host's XON and XOFF taken, the XOFF sent at the
// mark, a full ring dropping the rest, the order kept across the ring's end.
TEST(SerialPortReceive, WhatOneReadBringsGoesInAsOneByteAtATimeWould) {
  // Each case goes through two ports, one fed byte by byte and one with a single span; the first
  // serves as the expected result for the second.
  struct Case {
    const char* what;
    size_t before;  // characters received and taken first, to move the ring's start
    std::string bytes;
    bool flow_control;
  };
  std::string mixed;
  // Every seventh byte counts upward, giving 300 bytes that run through all 256 values; the others
  // are letters. Even after NUL, DEL, FFh and the flow characters are taken out, 2092 bytes remain
  // for 2048 places, so both kinds of port overflow.
  for (int i = 0; i < 2100; ++i)
    mixed += static_cast<char>(i % 7 == 0 ? (i / 7) % 256 : 'a' + i % 26);
  using namespace std::string_literals;  // the bytes hold a NUL
  // The literals are split because a hex escape takes in every hex digit after it: "\x7f" followed
  // directly by c would be one longer escape. The s suffix keeps the length, so the NUL does not
  // end the string. With flow control the second case leaves "abcdef\x93", seven characters;
  // without it 13h and 11h stay as well and eight are held.
  const Case cases[] = {
      {"plain text", 0, "hello, world", true},
      {"NUL, DEL, FFh and the host's XOFF and XON", 0,
       "a\0b\x7f"
       "c\xff"
       "d\x13"
       "e\x11"
       "f\x93"s,
       true},
      {"the same without flow control", 0,
       "a\0b\x7f"
       "c\xff"
       "d\x13"
       "e\x11"
       "f"s,
       false},
      {"past the mark and beyond a full ring, every byte value", 1000, mixed, true},
      {"a full ring without flow control", 700, mixed, false},
  };
  // Owns its platform and settings, so that the two ports compared share no line, ring or clock.
  // As in the fixture, port comes after the members it refers to.
  struct Port {
    explicit Port(bool flow)
        : port(platform, settings, platform.memory_line("COM1"), platform.memory_line("COM2")) {
      settings.current_port().flow_control = flow;
      EXPECT_TRUE(port.port_setup());
    }
    // Can be called once per comparison, because it clears the sent record and drains the ring.
    // The sent bytes are read before the draining, so an XON caused by taking characters is not
    // part of the result.
    std::string state() {
      std::string s =
          "held " + std::to_string(port.held()) + ", dropped " + std::to_string(port.dropped()) +
          (port.host_stopped() ? ", host stopped" : "") + (port.xoff_sent() ? ", XOFF sent" : "") +
          ", sent [" + platform.memory_line("COM1").take_sent() + "]: ";
      while (auto c = port.port_input()) s += static_cast<char>(c->ch);
      return s;
    }
    TestPlatform platform;
    Settings settings;
    SerialPort port;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Port one(c.flow_control), whole(c.flow_control);
    // Both ports go through the same run-up. 1000 and 700 characters stay below the mark, so the
    // run-up shifts the ring's start and sends nothing.
    for (Port* p : {&one, &whole}) {
      for (size_t i = 0; i < c.before; ++i) p->port.receive('p');
      while (p->port.port_input()) {
      }
    }
    for (char ch : c.bytes) one.port.receive(static_cast<uint8_t>(ch));
    // The span is built over writable bytes and c is const, hence the copy; c.bytes stays as the
    // first port saw it.
    std::string scratch = c.bytes;
    whole.port.receive(std::span(reinterpret_cast<uint8_t*>(scratch.data()), scratch.size()));
    const std::string want = one.state();
    EXPECT_EQ(whole.state(), want);
    EXPECT_GT(want.size(), 20u);
  }
}

TEST_F(SerialPortTest, TheDriversOwnXoffAndXonCarryParity) {
  struct Case {
    uint8_t parity;
    std::string xoff_xon;
  };
  // 13h has three bits set and 11h has two. Even parity therefore turns XOFF into 93h and leaves
  // XON at 11h, and odd parity leaves XOFF at 13h and turns XON into 91h. Mark sets bit 7 in both;
  // space and none leave both as they are.
  const Case cases[] = {
      {kParityEven, "\x93\x11"},  {kParityOdd, "\x13\x91"},  {kParityMark, "\x93\x91"},
      {kParitySpace, "\x13\x11"}, {kParityNone, "\x13\x11"},
  };
  for (const Case& c : cases) {
    settings.current_port().parity = c.parity;
    // A round leaves 1533 characters behind. Without the flush the next 1537 would not fit, and
    // the mark would be crossed after the first four.
    port.port_flush();
    receive_n(1537);
    while (port.held() >= 1535) port.port_input();
    // The loop stops at 1534, after the read that found 1535 and sent the XON. One read more shows
    // that nothing further goes out.
    port.port_input();
    EXPECT_EQ(com1.take_sent(), c.xoff_xon) << int(c.parity);
  }
}

TEST_F(SerialPortTest, ApplyParitySetsBitSevenByTheCurrentPortsParity) {
  struct Case {
    uint8_t parity;
    uint8_t in, out;
  };
  // Parity is worked out on the low seven bits. 'C' is 43h with three bits set, so even parity
  // gives C3h, and C3h put in again comes out the same. 00h has no bit set, which is already even,
  // while odd parity needs bit 7 and gives 80h. With no parity bit 7 passes through.
  const Case cases[] = {
      {kParityNone, 0xC1, 0xC1}, {kParityEven, 'A', 'A'},  {kParityEven, 'C', 0xC3},
      {kParityEven, 0xC3, 0xC3}, {kParityOdd, 'A', 0xC1},  {kParityOdd, 'C', 'C'},
      {kParityOdd, 0x80, 0x80},  {kParityMark, 'A', 0xC1}, {kParitySpace, 0xC1, 'A'},
      {kParityEven, 0x00, 0x00}, {kParityOdd, 0x00, 0x80},
  };
  for (const Case& c : cases) {
    settings.current_port().parity = c.parity;
    EXPECT_EQ(port.apply_parity(c.in), c.out) << int(c.parity) << " " << int(c.in);
  }
}

TEST_F(SerialPortTest, RingWrapsAndKeepsOrderAcrossItsEnd) {
  settings.current_port().flow_control = false;
  // Fills the ring to its last place. Taking all of it brings both positions back to 0, which
  // shows that they wrap at 2048 and do not run on.
  receive_n(2048, 'x');
  EXPECT_EQ(take_all(), std::string(2048, 'x'));
  EXPECT_EQ(port.take_position(), 0u);
  EXPECT_EQ(port.put_position(), 0u);

  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  for (char ch : text) port.receive(static_cast<uint8_t>(ch));
  EXPECT_EQ(take_all(), text);
  std::string more;
  // Both positions stand at 1000 now, so 1048 of these characters go in before the ring's end and
  // 952 after it.
  for (int i = 0; i < 2000; ++i) more += static_cast<char>('A' + i % 26);
  for (char ch : more) port.receive(static_cast<uint8_t>(ch));
  EXPECT_EQ(take_all(), more);
  EXPECT_FALSE(port.port_input());
  EXPECT_EQ(port.held(), 0);
}

TEST_F(SerialPortTest, AFullRingDropsNewCharactersAndCountsThem) {
  settings.current_port().flow_control = false;
  // The ring is full to the last place, so the two characters that follow are refused and counted.
  // What was already held is neither overwritten nor moved.
  receive_n(2048, 'k');
  port.receive('n');
  port.receive('n');
  EXPECT_EQ(port.held(), 2048);
  EXPECT_EQ(port.dropped(), 2u);
  EXPECT_EQ(take_all(), std::string(2048, 'k'));
}

TEST_F(SerialPortTest, WaitsPassLineBytesThroughTheHandlerOnlyWhileItIsInPlace) {
  // With the handler gone the wait must leave the line alone: all three bytes stay pending, the
  // XOFF among them.
  port.port_restore();
  com1.host_send("ab\x13");
  platform.wait(platform.now() + 1000);
  EXPECT_EQ(port.held(), 0);
  EXPECT_EQ(com1.pending(), 3u) << "the line keeps what arrives between commands";

  // Setting up flushes the ring but not the line, so the bytes that came in between are still
  // there for the next wait. Two go into the ring and the XOFF is acted on.
  ASSERT_TRUE(port.port_setup());
  Millis before = platform.now();
  platform.wait(before + 1000);
  EXPECT_EQ(platform.now(), before) << "line data ends the wait";
  EXPECT_TRUE(port.host_stopped());
  EXPECT_EQ(take_all(), "ab");
}

TEST_F(SerialPortTest, ServiceReadsOnlyWhatTheRingCanTake) {
  settings.current_port().flow_control = false;
  // 3000 bytes against 2048 places: the service leaves 952 on the line, where they are kept,
  // instead of reading them and having them dropped. Compare receive(), which has to drop what
  // does not fit.
  com1.host_send(std::string(3000, 'z'));
  platform.wait(platform.now() + 1000);
  EXPECT_EQ(port.held(), 2048);
  EXPECT_EQ(port.dropped(), 0u);
  EXPECT_EQ(com1.pending(), 952u);
  EXPECT_FALSE(port.wants_input()) << "a full ring is not fed";
  // Taking the characters makes room again, and the next wait brings in the 952 that were left.
  take_all();
  platform.wait(platform.now() + 1000);
  EXPECT_EQ(port.held(), 952);
}

TEST_F(SerialPortTest, WithFlowControlAReadStopsAtTheXoffMarkWhileCharactersAreTaken) {
  // More than the three rounds below can use up. Each wait starts with an empty ring and stops
  // with exactly kFlowLimit held, which does not yet call for an XOFF.
  com1.host_send(std::string(5000, 'z'));
  // A program that keeps taking characters never stops the host.
  for (int round = 0; round < 3; ++round) {
    platform.wait(platform.now() + 1000);
    EXPECT_EQ(port.held(), SerialPort::kFlowLimit) << round;
    EXPECT_FALSE(port.xoff_sent()) << round;
    take_all();
  }
  EXPECT_EQ(com1.take_sent(), "");
  // One that takes nothing: the next read goes beyond the mark and the
  // XOFF goes out; nothing is dropped.
  com1.host_send(std::string(5000, 'y'));
  // The first wait again stops at the mark. The second finds nothing taken since and reads on
  // until the ring is full, which crosses the mark once and sends one XOFF.
  platform.wait(platform.now() + 1000);
  platform.wait(platform.now() + 1000);
  EXPECT_EQ(port.held(), SerialPort::kRingSize);
  EXPECT_TRUE(port.xoff_sent());
  EXPECT_EQ(com1.take_sent(), std::string(1, kXoff));
  EXPECT_EQ(port.dropped(), 0u);
}

TEST_F(SerialPortTest, OutputWaitsOutHostXoffUntilXonOrTheBound) {
  // An XOFF whose XON is lost must not block output for ever: after kWaitTime the port forgets the
  // stop, sends the character and reports success.
  port.receive(kXoff);
  Millis before = platform.now();
  EXPECT_TRUE(port.port_output('a'));
  EXPECT_EQ(platform.now(), before + SerialPort::kWaitTime) << "no XON came: the wait ran out";
  EXPECT_FALSE(port.host_stopped());
  EXPECT_EQ(com1.take_sent(), "a");

  port.receive(kXoff);
  // Both bytes are still on the line when port_output() begins, so its wait has to serve the
  // receive side, too. The XON releases the output without any time passing and the z lands in the
  // ring.
  com1.host_send("\x11z");
  before = platform.now();
  EXPECT_TRUE(port.port_output('b'));
  EXPECT_EQ(platform.now(), before) << "the host's XON ended the wait";
  EXPECT_EQ(com1.take_sent(), "b");
  EXPECT_EQ(take_all(), "z");
}

TEST_F(SerialPortTest, ManyCharactersAtOnceGoOutAsOneByOneWouldWithParityAndOneXoffWait) {
  std::string text;
  // Eight bytes times 40 make 320. They include DEL and a byte with bit 7 set, since what is left
  // out on receiving is still sent on output.
  for (int i = 0; i < 40; ++i)
    text +=
        "\x01"
        "ACk\x7f\xc3 \r";  // more than one piece of 128
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (uint8_t parity : {kParityNone, kParityEven, kParityOdd, kParityMark, kParitySpace}) {
    settings.current_port().parity = parity;
    for (uint8_t b : bytes) ASSERT_TRUE(port.port_output(b));
    const std::string one_by_one = com1.take_sent();
    // The stop covers the whole span: it is waited out once before the first byte and not again
    // for each piece, so the clock moves by a single kWaitTime.
    port.receive(kXoff);
    const Millis before = platform.now();
    ASSERT_TRUE(port.port_output(bytes));
    EXPECT_EQ(platform.now(), before + SerialPort::kWaitTime) << "one bounded wait for XON";
    EXPECT_EQ(com1.take_sent(), one_by_one) << int(parity);
  }
  com1.set_stalled(true);
  EXPECT_FALSE(port.port_output(bytes));
  // The line is still stalled, but an empty span has nothing that could be refused and so
  // succeeds.
  EXPECT_TRUE(port.port_output(std::span<const uint8_t>()));
}

TEST_F(SerialPortTest, OutputReportsACharacterTheLineDoesNotTake) {
  // A stalled line makes the call return false and leaves no trace of the character in sent(). The
  // failure does not stick: once the line takes bytes again, the next call succeeds.
  com1.set_stalled(true);
  EXPECT_FALSE(port.port_output('a'));
  EXPECT_EQ(com1.sent(), "");
  com1.set_stalled(false);
  EXPECT_TRUE(port.port_output('a'));
}

TEST_F(SerialPortTest, SetupFlushesTheRingAndRestoreRemovesTheHandler) {
  receive_n(5);
  port.port_restore();
  EXPECT_FALSE(port.installed());
  ASSERT_TRUE(port.port_setup());
  EXPECT_EQ(port.held(), 0);
  EXPECT_TRUE(port.installed());
}

TEST_F(SerialPortTest, SetBaudProgramsTheLineOrNamesTheSpeedItRefuses) {
  PortRecord& rec = settings.current_port();
  // Starting index for the first case. The cases run in order and each passes on its index, so
  // reordering them changes what a refused speed falls back to.
  rec.baud_index = 13;
  com1.set_fastest(1000000);
  struct Case {
    uint16_t index;
    uint32_t line_speed;
    uint16_t kept_index;
    const char* message;
  };
  const Case cases[] = {
      {10, 2000, 10, ""},
      {14, 19200, 14, ""},
      {15, 38400, 15, ""},
      {17, 115200, 17, ""},
      {22, 921600, 22, ""},
      {0, 921600, 22, "\r\nUnimplemented baud rate"},
      {30, 921600, 22, "\r\n?COM1 line COM1 cannot run at 4000000 baud"},
      {4, 134, 4, ""},
      {1, 50, 1, ""},
  };
  for (const Case& c : cases) {
    platform.test_console().clear_output();
    // set_baud() expects the new index already in the record and the old one as its argument. When
    // the speed cannot be used it writes the old index back: 0 and 30 both return to 22, left by
    // the case before, and the line stays at 921600.
    uint16_t previous = rec.baud_index;
    rec.baud_index = c.index;
    port.set_baud(previous);
    EXPECT_EQ(com1.speed(), c.line_speed) << c.index;
    EXPECT_EQ(rec.baud_index, c.kept_index) << c.index;
    EXPECT_EQ(console_text(), c.message) << c.index;
  }
}

TEST_F(SerialPortTest, ReadBaudTakesTheLinesSpeedOrWarns) {
  struct Case {
    uint32_t speed;
    uint16_t index;
  };
  const Case cases[] = {{9600, 13},
                        {1200, 8},
                        {2000, 10},
                        {50, 1},
                        {19200, 14},
                        {115200, 17},
                        {4000000, 30},
                        {45, PortRecord::kBaudUnknown},
                        {250000, PortRecord::kBaudUnknown}};
  for (const Case& c : cases) {
    platform.test_console().clear_output();
    // Cleared before each round so that an index found by the round before cannot pass for this
    // one's result. A speed must match exactly: 45 is not taken for the 50 of index 1.
    settings.current_port().baud_index = PortRecord::kBaudUnknown;
    com1.preset_speed(c.speed);
    port.read_baud();
    EXPECT_EQ(settings.current_port().baud_index, c.index) << c.speed;
    bool warned = console_text() == "\r\n?Warning: Unrecognized baud rate";
    EXPECT_EQ(warned, c.index == PortRecord::kBaudUnknown) << c.speed << console_text();
  }
}

TEST_F(SerialPortTest, ALineThatCannotBeOpenedIsNamedWithTheReason) {
  MemoryLine& missing = platform.memory_line("/dev/ttyUSB9");
  // read_baud() opens the line itself, so the refusal already shows there: the reason is printed,
  // the index stays unknown and the refusal is counted. port_setup() then tries again and prints
  // it again.
  missing.refuse_open("cannot be opened: No such file or directory");
  Settings s;
  SerialPort p(platform, s, missing, com2);
  p.read_baud();
  EXPECT_EQ(console_text(),
            "\r\n?COM1 line /dev/ttyUSB9 cannot be opened: No such file or directory");
  EXPECT_EQ(s.current_port().baud_index, PortRecord::kBaudUnknown);
  EXPECT_EQ(p.setup_refusals(), 1u);
  platform.test_console().clear_output();
  EXPECT_FALSE(p.port_setup());
  EXPECT_EQ(console_text(),
            "\r\n?COM1 line /dev/ttyUSB9 cannot be opened: No such file or directory");
  missing.refuse_open("");
  EXPECT_TRUE(p.port_setup()) << "the next use opens it";
}

// The server's wait for a line that was lost: a device that comes back is
// tried every second, quietly after the first refusal; a line that cannot
// come back by itself is not waited for.
TEST_F(SerialPortTest, AwaitReturnTriesALostLineUntilItComesBack) {
  com1.set_may_return(true);
  // The loss is noticed by the service during the wait, not by vanish(), so the wait has to come
  // before line_lost() can be true.
  com1.vanish("was lost: Input/output error");
  platform.wait(platform.now() + 1000);
  ASSERT_TRUE(port.line_lost());
  port.port_restore();
  // Three refused openings cost at least three retry times, yet the console shows the reason once
  // and then the notice about waiting.
  com1.refuse_open("cannot be opened: No such file or directory", 3);
  platform.test_console().clear_output();
  const Millis start = platform.now();
  ASSERT_TRUE(port.await_return());
  EXPECT_GE(platform.now() - start, 3 * SerialPort::kRetryTime);
  EXPECT_TRUE(port.installed());
  EXPECT_FALSE(port.line_lost());
  EXPECT_EQ(console_text(),
            "\r\n?COM1 line COM1 cannot be opened: No such file or directory"
            "\r\nCOM1 line COM1: waiting for it to come back (Ctrl-C gives up)");

  com1.set_may_return(false);
  com1.vanish("was lost: the host program ended");
  platform.wait(platform.now() + 1000);
  port.port_restore();
  EXPECT_FALSE(port.await_return());
  EXPECT_FALSE(port.installed());
}

TEST_F(SerialPortTest, ALineThatVanishesEndsTheCommandAndOpensAgainNextTime) {
  settings.current_port().baud_index = 8;
  com1.vanish("was lost: Input/output error");
  platform.wait(platform.now() + 1000);
  EXPECT_TRUE(port.line_lost());
  EXPECT_FALSE(com1.is_open());
  EXPECT_EQ(console_text(), "\r\n?COM1 line COM1 was lost: Input/output error");
  EXPECT_FALSE(port.port_output('a'));
  port.port_restore();

  // The line comes back with a speed other than the one set in the record. Index 8 stands for
  // 1200, and port_setup() has to program that again rather than adopt 9600.
  com1.preset_speed(9600);
  ASSERT_TRUE(port.port_setup());
  EXPECT_FALSE(port.line_lost());
  EXPECT_EQ(com1.opens(), 2);
  EXPECT_EQ(com1.speed(), 1200u) << "the line gets back the speed the port had";
  EXPECT_TRUE(port.port_output('a'));
}

TEST_F(SerialPortTest, SelectPortSwitchesRecordLineAndBreak) {
  port.port_restore();
  // Mark parity in the second record alone turns 'A' into C1h, so the byte seen on com2 proves
  // that record and line were switched together. Port number 0 selects ports[1].
  settings.ports[1].parity = kParityMark;
  port.select_port(0);
  EXPECT_EQ(settings.port, 0);
  EXPECT_EQ(&settings.current_port(), &settings.ports[1]);
  ASSERT_TRUE(port.port_setup());
  EXPECT_TRUE(port.port_output('A'));
  EXPECT_TRUE(port.port_break());
  EXPECT_EQ(com2.sent(), "\xC1");
  EXPECT_EQ(com2.breaks(), 1);
  EXPECT_EQ(com1.sent(), "");
  EXPECT_EQ(com1.breaks(), 0);
}

}  // namespace
}  // namespace tolvar::testing

namespace tolvar::testing {
namespace {

// PortGuard installs the service when built and takes it out when destroyed, also while an
// exception unwinds the stack. One built while the service is already in place leaves it there on
// its own exit.
TEST_F(SerialPortTest, APortGuardRestoresTheReceiveServiceOnEveryExit) {
  port.port_restore();
  {
    PortGuard guard(port);
    EXPECT_TRUE(guard.ok());
    EXPECT_TRUE(port.installed());
  }
  EXPECT_FALSE(port.installed());

  try {
    PortGuard guard(port);
    ASSERT_TRUE(port.installed());
    throw std::runtime_error("a command ends early");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(port.installed());

  // A command inside another (the server running the sender) leaves the
  // outer one's service in place.
  {
    PortGuard outer(port);
    {
      PortGuard inner(port);
      EXPECT_TRUE(inner.ok());
    }
    EXPECT_TRUE(port.installed());
  }
  EXPECT_FALSE(port.installed());
}

TEST_F(SerialPortTest, APortGuardOfALineThatCannotBeHadSaysSo) {
  port.port_restore();
  // A refusal applies to opening, and SetUp() has already opened this line, so it is closed first
  // to make the guard open it again.
  com1.close();
  com1.refuse_open("is missing: No such file or directory");
  PortGuard guard(port);
  EXPECT_FALSE(guard.ok());
  EXPECT_FALSE(static_cast<bool>(guard));
  EXPECT_FALSE(port.installed());
  EXPECT_NE(console_text().find("is missing"), std::string::npos) << console_text();
}

// The one wait policy: which keys end a command's wait, on which console.
TEST(WaitPolicy, KeysEndAWaitByPolicyConsoleAndInput) {
  // The platform must return the plain console from its virtual console(), because its waits ask
  // that console for the mode; overriding mode() on a console beside it would change nothing.
  class PlainTestConsole : public TestConsole {
   public:
    Mode mode() const override { return Mode::kPlain; }
  };
  class PlainPlatform : public TestPlatform {
   public:
    Console& console() override { return plain; }
    PlainTestConsole plain;
  };
  struct Case {
    bool plain;
    bool ended;
    WaitKeys keys;
    bool keys_end;
  };
  // Typed keys end a wait on either console, kInterrupts on the screen console but not on the
  // plain one, and kLineOnly on neither. Once the input has ended no key can come, so the answer
  // is no even for kTyped.
  const Case cases[] = {
      {false, false, WaitKeys::kTyped, true},      {false, false, WaitKeys::kInterrupts, true},
      {false, false, WaitKeys::kLineOnly, false},  {true, false, WaitKeys::kTyped, true},
      {true, false, WaitKeys::kInterrupts, false}, {true, false, WaitKeys::kLineOnly, false},
      {false, true, WaitKeys::kTyped, false},      {true, true, WaitKeys::kInterrupts, false},
  };
  for (const Case& c : cases) {
    PlainPlatform plain_platform;
    TestPlatform screen_platform;
    TestPlatform& platform = c.plain ? plain_platform : screen_platform;
    // PlainPlatform has a console of its own, so keys must be typed into that one and not into the
    // inherited test_console().
    TestConsole& con = c.plain ? plain_platform.plain : screen_platform.test_console();
    if (c.ended) {
      con.end_of_input();
    } else {
      con.type("k");
    }
    const std::string name = std::string(c.plain ? "plain " : "screen ") +
                             (c.ended ? "ended " : "") + std::to_string(int(c.keys));
    EXPECT_EQ(platform.keys_end(c.keys), c.keys_end) << name;
    // A key that may end the wait ends it at once; otherwise the wait runs
    // to its deadline and the key stays queued for its owner.
    Millis start = platform.now();
    platform.wait_input(c.keys, start + 5000);
    EXPECT_EQ(platform.now() - start, c.keys_end ? 0 : 5000) << name;
    // poll_key() follows the same policy as the wait: it removes the key where the policy lets
    // keys end a wait, and otherwise returns nothing and leaves it queued.
    std::optional<KeyEvent> key = platform.poll_key(c.keys);
    EXPECT_EQ(key.has_value(), c.keys_end) << name;
    EXPECT_EQ(con.key_waiting(), !c.keys_end && !c.ended) << name;
  }
}

TEST(WaitPolicy, ALineOnlyWaitWithoutADeadlineEndsWithTheLine) {
  TestPlatform platform;
  Settings settings;
  MemoryLine& com1 = platform.memory_line("COM1");
  SerialPort port(platform, settings, com1, platform.memory_line("COM2"));
  PortGuard guard(port);
  ASSERT_TRUE(guard.ok());
  // With the input closed and no deadline, the arriving byte is the one thing left that can end
  // this wait.
  platform.test_console().end_of_input();  // a closed input never spins the wait
  com1.host_send("A");
  platform.wait_input(WaitKeys::kTyped, std::nullopt);
  ASSERT_EQ(port.held(), 1);
  EXPECT_EQ(port.port_input()->ch, 'A');
  // Nothing more will come: the test platform says so rather than hang.
  EXPECT_THROW(platform.wait_input(WaitKeys::kLineOnly, std::nullopt), TestPlatform::Stalled);
}

}  // namespace
}  // namespace tolvar::testing
