#include "protocol/remote_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/test_console.h"
#include "protocol/packet_io.h"
#include "protocol/remote_request.h"
#include "protocol/send_init.h"
#include "protocol/server_commands.h"
#include "tests/protocol/bytes.h"
#include "tests/support/recording_display.h"
#include "tests/support/scripted_channel.h"
#include "tests/support/test_platform.h"

namespace tolvar::test {
namespace {

using tolvar::testing::RecordingTransferDisplay;
using tolvar::testing::ScriptedChannel;

std::string params(int check = 1) {
  Settings s;
  auto f = put_params(s, check);
  return std::string(f.begin(), f.end());
}

// Spells out retry bounds: repeated({"> G0 L", "< -"}, 5) is ten lines, five requests each met by
// silence.
std::vector<std::string> repeated(std::vector<std::string> lines, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

// Joins two scripts. Both operands are std types, so argument-dependent lookup would search only
// std; the operator is found because it stands in the same namespace as the tests that use it.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes down the circumstances of each hand-over at the moment of the call, since the client may
// change them again once receive() returns. The report returned is empty.
class RecordingMachines : public TransferMachines {
 public:
  ReceiveReport receive(TransferDisplay& display, const ReceiveStart& start) override {
    std::string call = std::string("receive ") + static_cast<char>(start.state);
    if (start.pre_received)
      call += std::string(" with ") + static_cast<char>(start.pre_received->type);
    // Asked during the call, because the client turns screen output off again afterwards and a
    // check at the end of the test could not see it.
    if (display.screen_output()) call += " on screen";
    // The name is the 11-byte field of a file control block, 8 characters and 3 padded with spaces
    // and without a dot, so MINE.TXT is recorded as "MINE    TXT".
    if (start.local_name != nullptr)
      call += " as " + std::string(start.local_name->name.begin(), start.local_name->name.end());
    if (start.pre_received) call += " data " + std::string(start.pre_received->data.text());
    call += " check " + std::to_string(transfer->check_in_use);
    calls.push_back(call);
    return {};
  }
  void send(TransferDisplay&, const SendSpec&) override { calls.push_back("send"); }
  // Read by receive() without a null check; the RemoteTest constructor sets it before a test body
  // runs.
  TransferState* transfer = nullptr;
  std::vector<std::string> calls;
};

class RemoteTest : public ::testing::Test {
 protected:
  RemoteTest() { machines.transfer = &transfer; }

  // Starts a new exchange with its own script. Only the channel and the client are new: transfer
  // state, settings, display, console and recorded calls carry over, so loops reset what must not
  // leak from one case into the next. The returned reference holds until the next call.
  RemoteClient& client(std::vector<std::string> script) {
    channel = std::make_unique<ScriptedChannel>(transfer, std::move(script));
    rc = std::make_unique<RemoteClient>(*channel, transfer, settings, display, machines, console);
    return *rc;
  }
  void expect_script_followed() {
    // The transcript covers both directions, so a wrong, missing or extra packet of ours fails
    // here. A wait beyond the last line is checked separately below.
    EXPECT_EQ(channel->transcript(), channel->script());
    EXPECT_FALSE(channel->ran_past_end());
  }
  // The loops call this once per case and expect that case's text alone, although the console
  // lives as long as the test.
  std::string shown() { return console.plain_text(); }

  TransferState transfer;
  Settings settings = tolvar::testing::described_settings();
  RecordingTransferDisplay display;
  RecordingMachines machines;
  TestConsole console;
  std::unique_ptr<ScriptedChannel> channel;
  std::unique_ptr<RemoteClient> rc;
};

TEST_F(RemoteTest, FinishAndLogoutAreAcknowledgedOrTold) {
  struct Case {
    uint8_t letter;
    std::vector<std::string> script;
    bool acknowledged;
    std::string shown;
  };
  const std::string fin(client_text::kFinishFailed);
  const std::string out(client_text::kLogoutFailed);
  // Silence and a NAK both lead to the same request again, up to five in all. An E packet ends the
  // exchange at once and its text is shown in place of the failure text; ^C ends it with nothing
  // shown.
  const Case cases[] = {
      {'F', {"> G0 F", "< Y0"}, true, ""},
      {'L', {"> G0 L", "< -", "> G0 L", "< N0", "> G0 L", "< Y0"}, true, ""},
      {'L', {"> G0 L", "< E0 Not now"}, false, "\nNot now"},
      {'L', repeated({"> G0 L", "< -"}, 5), false, "\n" + out},
      {'F', repeated({"> G0 F", "< N0"}, 5), false, "\n" + fin},
      {'F', {"> G0 F", "< ^C"}, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script.back());
    transfer = TransferState{};
    bool ok = client(k.script).generic_exchange(k.letter, k.letter == 'F' ? fin : out);
    EXPECT_EQ(ok, k.acknowledged);
    expect_script_followed();
    EXPECT_EQ(shown(), k.shown);
  }
}

// Every request of an exchange goes with a type-1 check, also after a
// packet of the wrong kind, and the type in use before is back at the end.
TEST_F(RemoteTest, RequestsGoWithTypeOneChecks) {
  transfer.check_in_use = 3;
  // Passes everything on to the scripted channel and notes the check types on the way: letter and
  // type for a packet sent, the type alone for a wait. A single digit is enough, as the types stay
  // below 10.
  struct Spy : PacketChannel {
    explicit Spy(PacketChannel& in) : in(in) {}
    bool spack(const Packet& packet) override {
      seen += static_cast<char>(packet.type);
      seen += static_cast<char>('0' + packet.check_type);
      return in.spack(packet);
    }
    Received rpack(uint8_t check_type) override {
      seen += static_cast<char>('0' + check_type);
      return in.rpack(check_type);
    }
    bool send_error(std::string_view s, uint8_t check_type) override {
      return in.send_error(s, check_type);
    }
    PacketChannel& in;
    std::string seen;
  };
  ScriptedChannel script(transfer, {"> G0 L", "< N0", "> G0 L", "< Y0"});
  Spy spy(script);
  RemoteClient c(spy, transfer, settings, display, machines, console);
  EXPECT_TRUE(c.generic_exchange('L', client_text::kLogoutFailed));
  // Two rounds of "G1" for the request and "1" for the wait. A 3 in here would mean that the type
  // from before the exchange had slipped into a packet or a wait.
  EXPECT_EQ(spy.seen, "G11G11");
  EXPECT_EQ(transfer.check_in_use, 3);
}

TEST_F(RemoteTest, InitInfoExchange) {
  const std::string ours = params();
  struct Case {
    std::vector<std::string> script;
    bool ok;
  };
  const Case cases[] = {
      {{"> I0 " + ours, "< Y0 ~* @-#Y1~"}, true},
      {{"> I0 " + ours, "< Y5 ~* @-#Y1~", "> I0 " + ours, "< N0", "> I0 " + ours, "< Y0 ~*"}, true},
      {{"> I0 " + ours, "< E0 Unknown packet type"}, true},
      {repeated({"> I0 " + ours, "< -"}, 16), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script.size());
    transfer = TransferState{};
    settings = tolvar::testing::described_settings();
    EXPECT_EQ(client(k.script).init_info(), k.ok);
    expect_script_followed();
  }
  // The partner's short field list was applied to the exchange (its packet
  // length 10 -> 20), not to the settings.
  transfer = TransferState{};
  settings = tolvar::testing::described_settings();
  // The character '*' is 42, and 42 - 32 = 10, a packet length below the smallest one the client
  // works with.
  client({"> I0 " + ours, "< Y0 *"}).init_info();
  EXPECT_EQ(transfer.params.send.packet_length, 20);
  // The limit has to be worked out again from the raised length, for a one-character check; a
  // stale one would not fit the packets now agreed on.
  EXPECT_EQ(transfer.data_limit, data_limit(transfer.params, 1));
  EXPECT_EQ(settings.send.packet_length, 80);
}

// The seven subcommands' data, the reply shown, and the retries.
TEST_F(RemoteTest, RemoteCommandsSendTheirDataAndShowTheReply) {
  const std::vector<std::string> init = {"> I0 " + params(), "< Y0 ~* @-#Y1~"};
  struct Case {
    uint8_t type;
    uint8_t letter;
    std::string argument;
    std::string password;
    std::vector<std::string> script;  // after the init exchange
    std::string shown;
    // False after an E answer as well as after five requests without an acknowledgement; an empty
    // acknowledgement still counts as answered.
    bool answered = true;  // what remote() returns
  };
  // Each field follows a count character, its length plus 32: "*.TXT" has 5 characters, hence '%'
  // (37), "TEMP" gets '$' and "pw" gets '"'. A host command has neither letter nor count, only the
  // text itself, which may be empty. Acknowledgement data is decoded before it is shown.
  const Case cases[] = {
      {'G', 'H', "", "", {"> G0 H", "< Y0 Commands: DIR, TYPE"}, "\nCommands: DIR, TYPE"},
      {'G', 'D', "*.TXT", "", {"> G0 D%*.TXT", "< Y0"}, ""},
      {'G', 'C', "TEMP", "", {"> G0 C$TEMP", "< Y0 OK#M#J"}, "\nOK\n"},
      {'G', 'C', "TEMP", "pw", {"> G0 C$TEMP\"pw", "< Y0"}, ""},
      {'G', 'E', "OLD.TXT", "", {"> G0 E'OLD.TXT", "< E0 No such file"}, "\nNo such file", false},
      {'G', 'U', "", "", {"> G0 U", "< -", "> G0 U", "< N0", "> G0 U", "< Y0 12K"}, "\n12K"},
      {'G', 'T', "A.TXT", "", repeated({"> G0 T%A.TXT", "< -"}, 5),
       "\n" + std::string(client_text::kCommandFailed), false},
      {'C', 0, "", "", {"> C0", "< Y0"}, ""},
      {'C', 0, "ls -l", "", {"> C0 ls -l", "< Y0"}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script.front());
    transfer = TransferState{};
    settings = tolvar::testing::described_settings();
    CommandData data;
    // The assertion macros bring an if and else of their own that are complete in themselves, so
    // the else below belongs to this if even without braces.
    if (k.type == 'C')
      ASSERT_TRUE(data.set_host(bytes(k.argument)));
    else
      ASSERT_TRUE(data.set_generic(k.letter, bytes(k.argument), bytes(k.password)));
    EXPECT_EQ(client(init + k.script).remote(k.type, data), k.answered);
    expect_script_followed();
    EXPECT_EQ(shown(), k.shown);
  }
}

TEST_F(RemoteTest, ErrorAnswerToInitInfoDoesNotStopTheCommand) {
  CommandData data;
  data.set_generic('H', {});
  client({"> I0 " + params(), "< E0 Unknown packet type", "> G0 H", "< Y0 Help text"})
      .remote('G', data);
  expect_script_followed();
  EXPECT_EQ(shown(), "\nHelp text");
}

TEST_F(RemoteTest, FailedInitInfoEndsTheCommand) {
  CommandData data;
  data.set_generic('H', {});
  // The script ends with the sixteenth silence, so a G packet sent in spite of the failed exchange
  // would break the comparison.
  EXPECT_FALSE(client(repeated({"> I0 " + params(), "< -"}, 16)).remote('G', data));
  expect_script_followed();
  EXPECT_EQ(shown(), "\n" + std::string(client_text::kCommandFailed));
}

// A reply longer than one packet is handed to the receiver, typed on the
// screen: after an X header from state F, after a Send-Init from state R.
TEST_F(RemoteTest, LongRepliesGoThroughTheReceiverOnTheScreen) {
  CommandData data;
  data.set_generic('T', bytes("A.TXT"));
  const std::vector<std::string> init = {"> I0 " + params(), "< Y0 ~* @-#Y1~"};
  client(init + std::vector<std::string>{"> G0 T%A.TXT", "< X0 A.TXT"}).remote('G', data);
  expect_script_followed();
  // A second command on the same fixture. machines.calls is not emptied between the two, which is
  // why both lines are compared together below.
  client(init + std::vector<std::string>{"> G0 T%A.TXT", "< S0 ~* @-#Y1~"}).remote('G', data);
  expect_script_followed();
  EXPECT_EQ(machines.calls, (std::vector<std::string>{
                                "receive F with X on screen data A.TXT check 1",
                                "receive R with S on screen data ~* @-#Y1~ check 1",
                            }));
  // The mark holds for the reply only. Left on, it would make a later file transfer on this
  // display count as screen output.
  EXPECT_FALSE(display.screen_output());
}

TEST_F(RemoteTest, GetAsksAndHandsTheAnswerToTheReceiver) {
  FileControlBlock local;
  local.name = {'M', 'I', 'N', 'E', ' ', ' ', ' ', ' ', 'T', 'X', 'T'};
  // A type other than 1, so that the record can tell a restored value from the type-1 check used
  // for the requests.
  transfer.check_in_use = 2;
  client({"> R0 FOO.TXT", "< -", "> R0 FOO.TXT", "< N0", "> R0 FOO.TXT", "< S0 ~* @-#Y1~"})
      .get(bytes("FOO.TXT"), &local);
  expect_script_followed();
  ASSERT_EQ(machines.calls.size(), 1u);
  // The check type the command had is back for the receiver.
  EXPECT_EQ(machines.calls[0], "receive R with S as MINE    TXT data ~* @-#Y1~ check 2");
  // The display names the file as asked of the partner, while the local name goes only to the
  // receiver.
  EXPECT_EQ(display.calls_of("file"), std::vector<std::string>{"file FOO.TXT"});
}

TEST_F(RemoteTest, GetGivesUpAfterSixRequests) {
  // GET has its own bound, six requests instead of the five of the other commands. A null local
  // name means that none was given.
  client(repeated({"> R0 FOO.TXT", "< -"}, 6)).get(bytes("FOO.TXT"), nullptr);
  expect_script_followed();
  EXPECT_TRUE(machines.calls.empty());
  EXPECT_EQ(display.calls_of("error"),
            std::vector<std::string>{"error (not in REMOTE) ?Unable to receive initiate"});
  EXPECT_EQ(display.calls_of("end"), std::vector<std::string>{"end receiving failed"});
  // The end shows with its label.
  EXPECT_EQ(display.calls().back(), "end receiving failed");
  EXPECT_EQ(display.calls()[display.calls().size() - 2], "in progress receiving");
}

TEST_F(RemoteTest, RequestTooLongForOnePacketIsNotSent) {
  CommandData data;
  std::string arg;
  for (int i = 0; i < 45; ++i) arg += "ab";  // no runs to shorten it
  ASSERT_TRUE(data.set_generic('T', bytes(arg)));
  client({"> I0 " + params(), "< Y0 ~* @-#Y1~"}).remote('G', data);
  expect_script_followed();
  EXPECT_EQ(shown(), "\n" + std::string(client_text::kTooLong));
}

// --- the request data ---

TEST(CommandData, LayoutsAndLimits) {
  struct Case {
    uint8_t letter;
    std::string argument;
    std::string password;
    bool fits;
    std::string data;
  };
  // Two limits apply. A count character reaches no further than '~', 126 - 32 = 94, so 95
  // characters are refused. The whole block may hold 131 bytes: 1 + 1 + 64 + 1 + 64 just fits, and
  // one more password character does not.
  const Case cases[] = {
      {'H', "", "", true, "H"},
      {'D', "FILES", "", true, "D%FILES"},
      {'C', "DIR", "", true, "C#DIR"},
      {'C', "DIR", "pw", true, "C#DIR\"pw"},
      {'C', "", "pw", true, "C"},  // no argument, no password
      {'T', std::string(94, 'a'), "", true, "T~" + std::string(94, 'a')},
      {'T', std::string(95, 'a'), "", false, ""},
      {'C', std::string(64, 'a'), std::string(64, 'b'), true,
       "C`" + std::string(64, 'a') + "`" + std::string(64, 'b')},
      {'C', std::string(64, 'a'), std::string(65, 'b'), false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.data);
    CommandData d;
    EXPECT_EQ(d.set_generic(k.letter, bytes(k.argument), bytes(k.password)), k.fits);
    // A refused command leaves the data empty, so no half-built request can be sent.
    EXPECT_EQ(text(d.bytes()), k.data);
  }
  CommandData host;
  EXPECT_TRUE(host.set_host({}));
  EXPECT_TRUE(host.bytes().empty());
}

// The password's characters are marked for the DEBUG line as sent, and
// found again in the packet as received, whatever the prefixes make of it.
TEST(CommandData, PasswordIsMarkedBothWays) {
  struct Case {
    std::string argument;
    std::string password;
    Prefixes prefixes;
  };
  // A prefix of 0 means that this kind of prefixing is not in use. The rows change the encoded
  // length of the password, by runs or by prefixed characters, so the hidden range cannot be taken
  // from the plain lengths.
  const Case cases[] = {
      {"DIR", "secret", {'#', 0, 0}},
      {"DIR", "aaaaa", {'#', 0, '~'}},
      {"aaa", "aaaa", {'#', 0, '~'}},           // runs on both sides of the count
      {"D#R", "p#\x01~\xe9", {'#', '&', '~'}},  // prefixed characters
      {"X", "", {'#', 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.password);
    CommandData d;
    ASSERT_TRUE(d.set_generic('C', bytes(k.argument), bytes(k.password)));
    Packet t;
    ASSERT_TRUE(encode_request(d, k.prefixes, 90, t));
    HiddenRange got = received_password('G', t.data.view(), k.prefixes);
    EXPECT_EQ(got.from, t.hidden.from);
    EXPECT_EQ(got.to, t.hidden.to);
    // Whatever is outside the range decodes to no byte of the password.
    std::string open =
        text(t.data.view().first(t.hidden.empty() ? t.data.length() : t.hidden.from));
    // Only the part before the range needs decoding, because the password is the last field and
    // nothing follows it.
    AreaSink sink;
    decode_data(bytes(open), k.prefixes, sink);
    // The password's own count character must be missing here too, since it would give away the
    // length. The check decodes first because a count can itself need a prefix: "DIR" has 3
    // characters, and 35 is '#'.
    EXPECT_EQ(text(sink.bytes()),
              "C" + std::string(1, static_cast<char>(32 + k.argument.size())) + k.argument);
  }
  // Other packets hide nothing.
  HiddenRange none = received_password('G', bytes("D$TEMP"), {'#', 0, 0});
  EXPECT_EQ(none.from, none.to);
  // The same layout in a packet that is not a G command is ordinary text and stays visible, just
  // as a G command other than C does above.
  none = received_password('Y', bytes("C$TEMP%pass"), {'#', 0, 0});
  EXPECT_EQ(none.from, none.to);
}

// --- the password ---

TEST(Password, IsReadWithoutEchoAndEditedByItsKeys) {
  const KeyEvent del{0, scan::kDel, 0};
  const KeyEvent left{0, scan::kLeft, 0};
  const KeyEvent f1{0, scan::kF1, 0};
  struct Case {
    std::vector<KeyEvent> keys;
    bool ended;  // Enter came
    std::string password;
    int bells;
    std::string shown;
  };
  auto typed = [](std::string_view s) {
    std::vector<KeyEvent> k;
    for (char c : s) k.push_back(key_of_ascii(static_cast<uint8_t>(c)));
    return k;
  };
  auto join = [](std::vector<KeyEvent> a, std::vector<KeyEvent> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In "ab\bc\x7fd" the backspace takes the b and the DEL character the c, leaving "ad". Erasing
  // from an empty password rings the bell, as does each character past 94: 100 typed give 6 bells.
  // Ctrl-U drops the whole entry and shows the prompt again. Some literals are split because a
  // following a, c or d would be read as part of the hexadecimal escape.
  const Case cases[] = {
      {typed("secret\r"), true, "secret", 0, ""},
      {typed("\r"), true, "", 0, ""},
      {typed("ab\bc\x7f"
             "d\r"),
       true, "ad", 0, ""},
      {typed("\b\x7f"
             "a\r"),
       true, "a", 2, ""},
      {join(typed("abc"), {del, left, f1, del, del}), false, "", 1, ""},
      {join(join(typed("xy"), {del}), typed("z\r")), true, "xz", 0, ""},
      {typed("wrong\x15right\r"), true, "right", 0, "\r Password: "},
      {typed("abc"), false, "", 0, ""},  // the input ends before Enter
      {typed("ab\x03"
             "cd\r"),
       false, "", 0, ""},  // Ctrl-C gives up
      {typed(std::string(100, 'p') + "\r"), true, std::string(94, 'p'), 6, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.password);
    tolvar::testing::TestPlatform platform;
    TestConsole& con = platform.test_console();
    for (KeyEvent e : k.keys) con.press(e);
    // Ends the input after the listed keys, so that a row without Enter makes read_password()
    // return false instead of waiting.
    con.end_of_input();
    Password pw;
    const uint8_t no_interrupt = 0;
    EXPECT_EQ(read_password(platform, no_interrupt, pw), k.ended);
    // Without Enter nothing may be left over, whatever was typed before.
    EXPECT_EQ(text(pw.bytes()), k.ended ? k.password : "");
    EXPECT_EQ(con.bells(), k.bells);
    EXPECT_EQ(con.output(), k.shown);
  }
}

TEST(Password, SigintGivesUp) {
  tolvar::testing::TestPlatform platform;
  platform.test_console().type("abc\r");
  // Set before the call, so it must be noticed ahead of the first key; the complete entry already
  // waiting stays in the keyboard queue.
  const uint8_t interrupt = 'C';
  Password pw;
  EXPECT_FALSE(read_password(platform, interrupt, pw));
  EXPECT_TRUE(pw.bytes().empty());
  EXPECT_TRUE(platform.test_console().key_waiting());  // nothing was read
}

// The DEBUG lines show a CWD password as '*', sent and received, also in
// a line that is cut short; the line itself carries it.
TEST(Password, IsMaskedOnTheDebugLines) {
  tolvar::testing::TestPlatform platform;
  Settings settings;
  settings.debug = true;
  // The cut packet below never gets its end, so the wait for it has to finish by a time-out.
  settings.timer = true;
  tolvar::testing::MemoryLine& com1 = platform.memory_line("com1");
  SerialPort port(platform, settings, com1, platform.memory_line("com2"));
  ASSERT_TRUE(port.port_setup());
  TransferState transfer;
  RecordingTransferDisplay display;
  PacketIo io(platform, settings, port, transfer, display);

  CommandData data;
  ASSERT_TRUE(data.set_generic('C', bytes("TEMP"), bytes("s3cr#t")));
  Packet request = make_packet('G', 0, 1);
  ASSERT_TRUE(encode_request(data, send_prefixes(settings), 80, request));
  ASSERT_TRUE(io.spack(request));
  const std::string packet = com1.take_sent();
  // The '#' in the password is doubled by its prefix on the line, so the mask has to cover one
  // character more than was typed.
  EXPECT_NE(packet.find("s3cr##t"), std::string::npos);

  const std::string whole = packet.substr(0, packet.size() - 1);  // without the CR
  com1.host_send(packet);
  Received got = io.rpack(1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->type, 'G');
  // Three characters fewer drop the one-character check and the last two of the encoded password.
  // The mask must cover what did arrive even though the packet never becomes valid.
  com1.host_send(whole.substr(0, whole.size() - 3));  // then nothing: a time-out
  EXPECT_FALSE(io.rpack(1));

  std::vector<std::string> lines = display.calls_of("debug");
  // One line for the packet sent, one for it received whole and one for the cut one.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) {
    SCOPED_TRACE(l);
    EXPECT_EQ(l.find("s3cr"), std::string::npos);
    EXPECT_NE(l.find("TEMP"), std::string::npos);
    // The full mask is eight characters: the count and the seven encoded characters s3cr##t.
    EXPECT_NE(l.find("****"), std::string::npos);
  }
  // The count and the password, and nothing before them, are masked.
  EXPECT_NE(lines[0].find("C$TEMP********"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::test
