// The packet channel seam: a machine written against PacketChannel runs the
// same over the scripted partner and over PacketIo on a line.
#include "protocol/packet_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "files/transfer_displays.h"
#include "protocol/packet.h"
#include "protocol/packet_io.h"
#include "protocol/send_init.h"
#include "tests/protocol/bytes.h"
#include "tests/support/recording_display.h"
#include "tests/support/scripted_channel.h"
#include "tests/support/session.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

// A machine of the kind the sender's states are: sends the packet until
// the partner acknowledges it with a Y of its sequence number; a NAK, a
// wrong acknowledgement or a failed rpack sends it again, at most
// `max_tries` times, then it gives up with an error packet. An abort
// (protocol state 'A') ends it at once.
bool send_until_acked(PacketChannel& channel, TransferState& t, uint8_t type, std::string_view data,
                      int max_tries) {
  const Packet packet = make_packet(type, t.packet_number, t.check_in_use, data);
  for (t.tries = 0; t.tries < max_tries; ++t.tries) {
    if (!channel.spack(packet)) return false;
    Received reply = channel.rpack(t.check_in_use);
    if (t.protocol_state == 'A') return false;
    if (reply && reply->type == 'Y' && reply->seq == packet.seq) return true;
    ++t.retry_count;
  }
  channel.send_error("Too many retries", t.check_in_use);
  return false;
}

TEST(ScriptedChannel, AMachineAgainstATableOfExchanges) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    bool acked;
    uint16_t retries;
    uint8_t interrupt;
    uint8_t state;
  };
  const Case cases[] = {
      {"acknowledged", {"> D3 Hello", "< Y3"}, true, 0, 0, 0},
      {"NAK, then acknowledged", {"> D3 Hello", "< N3", "> D3 Hello", "< Y3"}, true, 1, 0, 0},
      {"time-out and a stale ACK",
       {"> D3 Hello", "< -", "> D3 Hello", "< Y2", "> D3 Hello", "< Y3 data"},
       true,
       2,
       0,
       0},
      {"tries run out",
       {"> D3 Hello", "< -", "> D3 Hello", "< N3", "> D3 Hello", "< -", "> E3 Too many retries"},
       false,
       3,
       0,
       0},
      {"^C during the wait", {"> D3 Hello", "< ^C"}, false, 0, 'C', 'A'},
      {"^E during the wait", {"> D3 Hello", "< ^E", "> E3 User intervention"}, false, 0, 'E', 'A'},
      {"^X, and the packet still comes", {"> D3 Hello", "< ^X Y3"}, true, 0, 'X', 0},
  };
  for (const Case& c : cases) {
    TransferState t;
    t.packet_number = 3;
    ScriptedChannel channel(t, c.script);
    EXPECT_EQ(send_until_acked(channel, t, 'D', "Hello", 3), c.acked) << c.name;
    EXPECT_EQ(channel.transcript(), channel.script()) << c.name;
    EXPECT_EQ(channel.replies_left(), 0u) << c.name;
    EXPECT_EQ(t.retry_count, c.retries) << c.name;
    EXPECT_EQ(t.interrupt_flag, c.interrupt) << c.name;
    EXPECT_EQ(t.protocol_state, c.state) << c.name;
  }
}

TEST(ScriptedChannel, ReceivedPacketsAreValuesOfTheScriptLines) {
  TransferState t;
  ScriptedChannel channel(t, {"< F12 FOO.TXT", "< D13  two  blanks ", "< S14 ~*"});
  Received f = channel.rpack(3);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, 'F');
  EXPECT_EQ(f->seq, 12);
  EXPECT_EQ(f->data.text(), "FOO.TXT");
  EXPECT_EQ(f->check_type, 3);
  Received d = channel.rpack(3);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->data.text(), " two  blanks ");
  Received init = channel.rpack(3);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->check_type, 1);  // an S always comes with a type-1 check
  channel.fail_sends();
  EXPECT_FALSE(channel.spack(make_packet('Y', 14, 1)));
  EXPECT_EQ(channel.transcript().back(), "> Y14");
  EXPECT_FALSE(channel.rpack(1));
  EXPECT_EQ(channel.rpack(1).outcome(), Received::Outcome::kNothing);
}

// A machine that never gives up still stops once the script is used up.
TEST(ScriptedChannel, AMachineRunningPastTheScriptIsStopped) {
  TransferState t;
  ScriptedChannel channel(t, {"< N0"});
  int reads = 0;
  while (t.protocol_state != 'A' && reads < 10 * ScriptedChannel::kRunawayLimit) {
    channel.rpack(1);
    ++reads;
  }
  EXPECT_EQ(t.protocol_state, 'A');
  EXPECT_TRUE(channel.ran_past_end());
  EXPECT_EQ(reads, 1 + ScriptedChannel::kRunawayLimit);
  EXPECT_EQ(channel.transcript()[1], "< (end)");
}

// The test platform with a partner at the other end of COM1: whenever the
// program waits, the partner reads what was sent and may answer.
class PartnerPlatform : public TestPlatform {
 public:
  std::function<void()> partner;
  void wait(std::optional<Millis> deadline) override {
    if (partner) partner();
    TestPlatform::wait(deadline);
  }
  void wait_for_line(std::optional<Millis> deadline) override {
    if (partner) partner();
    TestPlatform::wait_for_line(deadline);
  }
};

// The same machine over PacketIo on an in-memory line, against a partner
// that NAKs the first packet and acknowledges the second: the exchange on
// the wire is the one the scripted table describes.
TEST(PacketIoChannel, TheMachineRunsTheSameOverTheLine) {
  PartnerPlatform platform;
  Settings settings;
  settings.timer = true;
  MemoryLine& com1 = platform.memory_line("com1");
  SerialPort port{platform, settings, com1, platform.memory_line("com2")};
  PortGuard guard(port);
  ASSERT_TRUE(guard.ok());
  TransferState t;
  t.packet_number = 3;
  RecordingTransferDisplay display;
  PacketIo io{platform, settings, port, t, display};

  std::vector<std::string> wire;  // as the partner saw and answered it
  platform.partner = [&] {
    std::string sent = com1.take_sent();
    if (sent.empty()) return;
    ParsedPacket p = parse_packet(test::bytes(sent), 1, '\r', 1);
    ASSERT_EQ(p.status, ParsedPacket::Status::kOk) << sent;
    wire.push_back(ScriptedChannel::line('>', p.type, p.seq, test::text(p.data)));
    uint8_t answer = wire.size() == 1 ? 'N' : 'Y';
    std::array<uint8_t, kMaxPacket> out{};
    size_t n = build_packet({1, '\r'}, p.seq, answer, {}, 1, out);
    com1.host_send(test::text(std::span(out).first(n)));
    wire.push_back(ScriptedChannel::line('<', answer, p.seq, ""));
  };

  ASSERT_TRUE(send_until_acked(io, t, 'D', "Hello", 3));
  const std::vector<std::string> table = {"> D3 Hello", "< N3", "> D3 Hello", "< Y3"};
  EXPECT_EQ(wire, table);
  EXPECT_EQ(t.retry_count, 1);

  TransferState scripted_state;
  scripted_state.packet_number = 3;
  ScriptedChannel scripted(scripted_state, table);
  ASSERT_TRUE(send_until_acked(scripted, scripted_state, 'D', "Hello", 3));
  EXPECT_EQ(scripted.transcript(), wire);
}

// What PacketIo shows goes through the transfer display, by meaning.
TEST(PacketIoChannel, DebugLinesWarningsAndNoticesGoToTheDisplay) {
  PartnerPlatform platform;
  Settings settings;
  settings.debug = true;
  settings.timer = true;
  MemoryLine& com1 = platform.memory_line("com1");
  SerialPort port{platform, settings, com1, platform.memory_line("com2")};
  PortGuard guard(port);
  TransferState t;
  RecordingTransferDisplay display;
  PacketIo io{platform, settings, port, t, display};

  // The password of a REMOTE CWD is masked on the DEBUG line, in the
  // packet that carries it only.
  Packet cwd = make_packet('G', 0, 1,
                           "\x22"
                           "DIR\x26secret");
  cwd.hidden = {5, 11};
  ASSERT_TRUE(io.spack(cwd));
  std::string first = display.calls_of("debug sent").at(0);
  EXPECT_EQ(first.substr(0, 26), "debug sent \x01. G\"DIR&******");
  cwd.hidden = {};
  ASSERT_TRUE(io.spack(cwd));
  EXPECT_NE(display.calls_of("debug sent").at(1).find("secret"), std::string::npos);

  // The non-ASCII warning comes once until the flag is cleared.
  ASSERT_TRUE(io.spack(make_packet('D', 0, 1, "\xe9t\xe9")));
  ASSERT_TRUE(io.spack(make_packet('D', 0, 1, "\xe9t\xe9")));
  EXPECT_EQ(display.calls_of("non-ascii").size(), 1u);

  // A ^X typed while waiting: the notice, then the packet.
  std::array<uint8_t, kMaxPacket> out{};
  const std::string ack =
      test::text(std::span(out).first(build_packet({1, '\r'}, 0, 'Y', {}, 1, out)));
  platform.partner = [&] {
    if (com1.take_sent().empty()) return;
    platform.test_console().type("\x18");
    com1.host_send(ack);
  };
  ASSERT_TRUE(io.spack(make_packet('D', 0, 1)));
  display.clear();
  Received y = io.rpack(1);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->type, 'Y');
  EXPECT_EQ(display.calls(), (std::vector<std::string>{"debug received " + ack, "interrupt X"}));
}

}  // namespace
}  // namespace tolvar::testing

namespace tolvar::testing {
namespace {

// The program owns the transfer state and the packet routines, on its
// current port's line.
TEST(ProgramPackets, StartUpLimitAndAnExchangeOnTheProgramsLine) {
  Session s;
  s.program.start_up();
  EXPECT_EQ(s.program.transfer().data_limit, 80 - 6 - 1);  // no repeat term at start
  ASSERT_TRUE(s.program.port().port_setup());
  MemoryLine& line = s.platform.memory_line(s.program.options().com1);
  line.host_send("\x01, Y~- @-#Y1~(\r");
  Received ack = s.program.packets().rpack(1);
  ASSERT_TRUE(ack);
  ASSERT_EQ(ack->type, 'Y');
  uint8_t check = s.program.transfer().check_in_use;
  ExchangeParams agreed;
  get_params(ack->data.view(), s.program.settings(), agreed, check);
  EXPECT_EQ(agreed.send.packet_length, 94);
  EXPECT_EQ(data_limit(agreed, check), 94 - 6 - 1 - 2);
  ASSERT_TRUE(s.program.packets().send_error("Stop", 1));
  std::array<uint8_t, kMaxPacket> out{};
  const size_t n = build_packet({}, 0, 'E', test::bytes("Stop"), 1, out);
  EXPECT_EQ(line.take_sent(), test::text(std::span(out).first(n)));
}

}  // namespace
}  // namespace tolvar::testing
