#include "protocol/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/receiver.h"
#include "protocol/send_init.h"
#include "tests/protocol/bytes.h"
#include "tests/protocol/transfer_fixture.h"
#include "tests/support/recording_display.h"
#include "tests/support/scripted_channel.h"
#include "tests/support/test_platform.h"

namespace tolvar::test {
namespace {

using tolvar::testing::RecordingTransferDisplay;
using tolvar::testing::ScriptedChannel;
using tolvar::testing::TempDir;

// Our nine fields with the defaults, as the server answers S and I.
std::string default_params() {
  Settings s;
  auto f = put_params(s, 1);
  return std::string(f.begin(), f.end());
}

// What the server handed to the sender and the receiver; each run can do
// something to the transfer state, as a real machine would.
class FakeMachines : public TransferMachines {
 public:
  struct Call {
    std::string what;          // "receive F" or "send FOO     TXT"
    uint8_t check_in_use = 0;  // at entry
    uint16_t packet_number = 0;
  };
  ReceiveReport receive(TransferDisplay& display, const ReceiveStart& start) override {
    calls.push_back({std::string("receive ") + static_cast<char>(start.state),
                     transfer->check_in_use, transfer->packet_number});
    display.show_file_name("INCOMING.TXT");
    if (run) run(display);
    display.end_of_transfer(TransferDisplay::Direction::kReceiving, outcome);
    return {.outcome = outcome, .files = {{"INCOMING.TXT"}}, .more_files = 0};
  }
  void send(TransferDisplay& display, const SendSpec& spec) override {
    calls.push_back({"send " + std::string(spec.fcb.name.begin(), spec.fcb.name.end()) + " state " +
                         static_cast<char>(transfer->protocol_state),
                     transfer->check_in_use, transfer->packet_number});
    if (run) run(display);
    display.end_of_transfer(TransferDisplay::Direction::kSending, outcome);
  }
  TransferState* transfer = nullptr;
  std::function<void(TransferDisplay&)> run;
  TransferDisplay::Outcome outcome = TransferDisplay::Outcome::kCompleted;
  std::vector<Call> calls;
};

class LogLines : public ServerLog {
 public:
  void served(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Drives: C: (the current one) with a few files and a subdirectory, and D:
// another mapped directory.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c.write("FOO.TXT", "foo");
    c.write("BAR.TXT", "bar");
    c.write("SUB/X", "secret");
    d.write("OTHER.TXT", "other");
    drives.map('D', d.str());
    machines.transfer = &transfer;
  }
  void run(std::vector<std::string> script, int requests) {
    channel = std::make_unique<ScriptedChannel>(transfer, std::move(script));
    Server server(*channel, transfer, settings, display, machines, drives, &log);
    for (int i = 0; i < requests && !end; ++i) end = server.serve_one();
  }
  std::vector<std::string> sent() const { return channel->transcript(); }

  TempDir c;
  TempDir d;
  Drives drives{c.str()};
  TransferState transfer;
  Settings settings;
  RecordingTransferDisplay display;
  FakeMachines machines;
  LogLines log;
  std::unique_ptr<ScriptedChannel> channel;
  std::optional<Server::End> end;
};

// One request each: what comes in, what goes out, what the log says.
TEST_F(ServerTest, AnswersEachKindOfRequest) {
  struct Case {
    std::vector<std::string> script;
    bool ends;
    std::string log;  // "" for no line
  };
  const std::string ours = default_params();
  const Case cases[] = {
      {{"< C0 DIR", "> E0 Tolvar-MS: Unknown server command"},
       false,
       "Server: C packet -> refused: Tolvar-MS: Unknown server command"},
      {{"< Q3 anything", "> E3 Tolvar-MS: Unknown server command"},
       false,
       "Server: Q packet -> refused: Tolvar-MS: Unknown server command"},
      {{"< G0 D", "> E0 Tolvar-MS: Unknown generic command"},
       false,
       "Server: generic command D -> refused: Tolvar-MS: Unknown generic command"},
      {{"< G0", "> E0 Tolvar-MS: Unknown generic command"},
       false,
       "Server: generic command -> refused: Tolvar-MS: Unknown generic command"},
      {{"< G0 F", "> Y0"}, true, "Server: FINISH -> acknowledged, server mode ends"},
      {{"< G0 L", "> Y0"}, true, "Server: LOGOUT -> acknowledged, server mode ends"},
      {{"< E0 Something broke"}, false, "Server: error packet Something broke -> ignored"},
      {{"< I0 ~* @-#Y1~", "> Y0 " + ours}, false, "Server: init-info -> parameters exchanged"},
      {{"< -", "> N0"}, false, ""},
      {{"< ^C"}, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script.front());
    transfer = TransferState{};
    log.lines.clear();
    end.reset();
    run(k.script, 1);
    EXPECT_EQ(sent(), k.script);
    EXPECT_EQ(end.has_value(), k.ends);
    EXPECT_EQ(log.lines, k.log.empty() ? std::vector<std::string>{} : std::vector{k.log});
    EXPECT_TRUE(machines.calls.empty());
  }
}

// Only files of the current drive's directory leave: a path, another
// directory or another drive gets an error packet and the sender never runs.
TEST_F(ServerTest, RefusesNamesOutsideTheCurrentDirectory) {
  const char* refused[] = {"/etc/passwd", "../X",      "SUB/X",      "SUB\\X", "..",
                           "D:OTHER.TXT", "Z:FOO.TXT", "FOO.TXT/..", "C:../X", "FOO.TXT BAR"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    run({std::string("< R0 ") + name, "> E0 Tolvar-MS: Illegal file name"}, 1);
    EXPECT_EQ(sent(), channel->script());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines.back(),
              std::string("Server: GET ") + name + " -> refused: Tolvar-MS: Illegal file name");
    log.lines.clear();
  }
  EXPECT_TRUE(machines.calls.empty());
}

TEST_F(ServerTest, SendsRequestedFilesAndSaysWhenNoneMatch) {
  run({"< R0 NOPE.TXT", "> E0 Tolvar-MS: File not found", "< R0 foo.txt", "< R0 C:*.TXT"}, 3);
  EXPECT_EQ(sent(), channel->script());
  ASSERT_EQ(machines.calls.size(), 2u);
  EXPECT_EQ(machines.calls[0].what, "send FOO     TXT state R");
  EXPECT_EQ(machines.calls[1].what, "send ????????TXT state R");
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Server: GET NOPE.TXT -> refused: Tolvar-MS: File not found",
                           "Server: GET foo.txt -> FOO.TXT: Completed",
                           "Server: GET C:*.TXT -> BAR.TXT FOO.TXT: Completed",
                       }));
}

// The request's name is encoded like any data field.
TEST_F(ServerTest, DecodesTheRequestedName) {
  c.write("A#B.TXT", "x");
  run({"< R0 A##B.TXT"}, 1);
  ASSERT_EQ(machines.calls.size(), 1u);
  EXPECT_EQ(machines.calls[0].what, "send A#B     TXT state R");
}

TEST_F(ServerTest, SendInitIsAcknowledgedThenTheReceiverTakesOver) {
  settings.block_check_type = 3;
  transfer.check_in_use = 3;
  machines.outcome = TransferDisplay::Outcome::kFailed;
  machines.run = [](TransferDisplay& d) { d.show_error("?Unable to receive data"); };
  // The partner proposes type 3 too: agreed, but the ACK itself goes with type 1.
  Settings partner;
  auto theirs = put_params(partner, 3);
  std::string fields(theirs.begin(), theirs.end());
  std::string ours_after;
  {
    Settings s;
    s.block_check_type = 3;
    uint8_t check = 3;
    ExchangeParams agreed;
    get_params(bytes(fields), s, agreed, check);
    auto f = put_params(agreed, check);
    ours_after.assign(f.begin(), f.end());
  }
  run({"< S0 " + fields, "> Y0 " + ours_after}, 1);
  EXPECT_EQ(sent(), channel->script());
  ASSERT_EQ(machines.calls.size(), 1u);
  EXPECT_EQ(machines.calls[0].what, "receive F");
  EXPECT_EQ(machines.calls[0].check_in_use, 3);
  EXPECT_EQ(machines.calls[0].packet_number, 1);
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "Server: SEND -> INCOMING.TXT: Failed: ?Unable to receive data"});
}

// A channel that notes the check type in use at every packet.
class CheckSpy : public PacketChannel {
 public:
  CheckSpy(PacketChannel& inner, TransferState& t) : inner_(inner), t_(t) {}
  bool spack(const Packet& packet) override {
    checks.push_back(std::string("> ") + static_cast<char>(packet.type) +
                     static_cast<char>('0' + packet.check_type));
    return inner_.spack(packet);
  }
  Received rpack(uint8_t check_type) override {
    checks.push_back("< " + std::to_string(check_type));
    return inner_.rpack(check_type);
  }
  bool send_error(std::string_view text, uint8_t check_type) override {
    return inner_.send_error(text, check_type);
  }
  std::vector<std::string> checks;

 private:
  PacketChannel& inner_;
  TransferState& t_;
};

// The loop goes on after a failed transfer; the request after a transfer
// that agreed on type 3 is read with type 1 again, and its ACK too.
TEST_F(ServerTest, KeepsServingAfterAFailedTransferAndReadsWithTypeOne) {
  settings.block_check_type = 3;
  Settings partner;
  auto theirs = put_params(partner, 3);
  std::string fields(theirs.begin(), theirs.end());
  machines.run = [&](TransferDisplay&) { transfer.protocol_state = 'A'; };
  machines.outcome = TransferDisplay::Outcome::kFailed;
  ScriptedChannel script(transfer, {"< S0 " + fields, "> Y0 *", "< R0 FOO.TXT", "< G0 F", "> Y0"});
  CheckSpy spy(script, transfer);
  Server server(spy, transfer, settings, display, machines, drives, &log);
  int waits = 0;
  Server::End e = server.serve([&] { return ++waits < 10; });
  EXPECT_EQ(e, Server::End::kFinished);
  ASSERT_EQ(machines.calls.size(), 2u);
  EXPECT_EQ(machines.calls[0].check_in_use, 3);
  // The sender for a GET starts from the type set, as SEND does.
  EXPECT_EQ(machines.calls[1].check_in_use, 3);
  EXPECT_EQ(spy.checks, (std::vector<std::string>{"< 1", "> Y1", "< 1", "< 1", "> Y1"}));
}

// A channel that notes the check type of every packet sent (the scripted
// partner's S packets come with a type-1 check, as rpack reads them).
class SentChecks : public PacketChannel {
 public:
  explicit SentChecks(PacketChannel& inner) : inner_(inner) {}
  bool spack(const Packet& packet) override {
    sent +=
        std::string(1, static_cast<char>(packet.type)) + std::to_string(packet.check_type) + " ";
    return inner_.spack(packet);
  }
  Received rpack(uint8_t check_type) override { return inner_.rpack(check_type); }
  bool send_error(std::string_view text, uint8_t check_type) override {
    return inner_.send_error(text, check_type);
  }
  std::string sent;

 private:
  PacketChannel& inner_;
};

// When our answer to the Send-Init is lost and the S comes again (as after
// the server's own answer), the answer again says the type agreed, and the
// transfer goes on with it rather than falling back to type-1 checks.
TEST(ResentSendInit, KeepsTheAgreedBlockCheck) {
  tolvar::testing::TransferFixture f;
  f.settings.block_check_type = 3;
  Settings partner;
  auto theirs = put_params(partner, 3);
  const std::string init(theirs.begin(), theirs.end());
  f.state.check_in_use = 3;  // agreed when the server answered
  f.script({"< S0 " + init, "> Y0 " + init, "< F1 A", "> Y1", "< Z2", "> Y2", "< B3", "> Y3"});
  SentChecks channel(*f.channel);
  Receiver receiver(channel, f.state, f.settings, f.display, f.tf);
  f.state.protocol_state = 'F';
  f.state.packet_number = 1;
  f.state.previous_tries = 0;
  EXPECT_EQ(receiver.receive_files(), TransferDisplay::Outcome::kCompleted);
  f.expect_script_followed();
  // The answer to the S with a type-1 check, then the agreed type 3.
  EXPECT_EQ(channel.sent, "Y1 Y3 Y3 Y3 ");
}

TEST_F(ServerTest, LeavesWhenTheLineIsGone) {
  ScriptedChannel script(transfer, {});
  Server server(script, transfer, settings, display, machines, drives, &log);
  EXPECT_EQ(server.serve([] { return false; }), Server::End::kLineLost);
  EXPECT_TRUE(script.transcript().empty());
}

TEST(RequestedName, AcceptsOnlyEightDotThreeNamesOfTheCurrentDrive) {
  TempDir c, d;
  Drives drives(c.str());
  drives.map('D', d.str());
  struct Case {
    const char* text;
    const char* name;  // the 11 name bytes, or nullptr when refused
  };
  const Case cases[] = {
      {"FOO.TXT", "FOO     TXT"},
      {"foo.txt", "FOO     TXT"},
      {"  FOO.TXT  ", "FOO     TXT"},
      {"C:FOO.TXT", "FOO     TXT"},
      {"c:foo.txt", "FOO     TXT"},
      {"README", "README     "},
      {"*.*", "???????????"},
      {"F?O.T*", "F?O     T??"},
      {"ABCDEFGH.XYZ", "ABCDEFGHXYZ"},
      {"", nullptr},
      {"   ", nullptr},
      {"/etc/passwd", nullptr},
      {"../X", nullptr},
      {"SUB/X", nullptr},
      {"SUB\\X", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {".TXT", nullptr},
      {"FOO.", nullptr},
      {"FOO.TXT.BAK", nullptr},
      {"ABCDEFGHI.TXT", nullptr},
      {"FOO.TEXT", nullptr},
      {"D:FOO.TXT", nullptr},
      {"Q:FOO.TXT", nullptr},
      {"C:D:FOO", nullptr},
      {"FOO BAR", nullptr},
      {"FOO\x01.TXT", nullptr},
      {"F\xc3\xa9.TXT", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::optional<FileControlBlock> fcb = parse_requested_name(bytes(k.text), drives);
    if (k.name == nullptr) {
      EXPECT_FALSE(fcb.has_value());
    } else {
      ASSERT_TRUE(fcb.has_value());
      EXPECT_EQ(std::string(fcb->name.begin(), fcb->name.end()), k.name);
      EXPECT_EQ(fcb->drive, 0);
    }
  }
}

// Besides 8.3 names, a request may name a file of the directory by its
// Linux name; a path, a drive, a hidden name or a control character is
// refused, whatever the form.
TEST(RequestedName, LinuxNamesOfTheDirectoryItself) {
  TempDir c, d;
  Drives drives(c.str());
  drives.map('D', d.str());
  struct Case {
    std::string text;
    bool accepted;
    bool linux_form;
    bool wildcard;
    const char* name;  // the text the request is looked for by
  };
  const Case cases[] = {
      {"my-report-2024.txt", true, true, false, "my-report-2024.txt"},
      {"  archive.tar.gz ", true, true, false, "archive.tar.gz"},
      {"*.tar.gz", true, true, true, "*.tar.gz"},
      {"FOO.TXT", true, false, false, "FOO.TXT"},
      {"C:FOO.TXT", true, false, false, "FOO.TXT"},
      {"*.gz", true, false, true, "*.gz"},  // 8.3, and a Linux pattern too
      {"sub/inner.txt", false, false, false, ""},
      {"/etc/passwd", false, false, false, ""},
      {"..\\x-y-z.txt", false, false, false, ""},
      {".hidden-file", false, false, false, ""},
      {"..", false, false, false, ""},
      {"D:long-name.txt", false, false, false, ""},
      {"two words.txt", false, false, false, ""},
      {std::string("long-name\x1b.txt"), false, false, false, ""},
      {std::string(256, 'x'), false, false, false, ""},
      // An 8.3 wildcard longer than any Linux name is no Linux pattern.
      {"\t" + std::string(300, '*'), true, false, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::optional<SendSpec> spec = requested_files(bytes(k.text), drives);
    ASSERT_EQ(spec.has_value(), k.accepted);
    if (!spec) continue;
    EXPECT_EQ(spec->linux_form, k.linux_form);
    EXPECT_EQ(spec->wildcard, k.wildcard);
    EXPECT_EQ(spec->text, k.name);
    EXPECT_EQ(spec->fcb.drive, 0);
  }
}

}  // namespace
}  // namespace tolvar::test

namespace tolvar::test {
namespace {

// An I with the extension's block is answered with ours cut to it, and
// what was agreed holds for the request that follows.
TEST_F(ServerTest, AnswersTheExtensionBlockOfAnInitInfo) {
  const ExtensionOffer all{extension::kAllParts, 32, 8192, 0x11, 0x13};
  const ExtensionOffer ours{extension::kLongPackets | extension::kClean8Bit, 1, 4096, 0x11, 0x13};
  auto theirs = extension_fields(all);
  auto answer = extension_fields(ours);
  const std::string nine = default_params();
  run({"< I0 " + nine + std::string(theirs.begin(), theirs.end()),
       "> Y0 " + nine + std::string(answer.begin(), answer.end())},
      1);
  EXPECT_EQ(sent(), channel->script());
  EXPECT_EQ(transfer.extension_agreed.long_length, 4096);
  EXPECT_TRUE(transfer.params.extension.clean_8bit);
}

}  // namespace
}  // namespace tolvar::test
