/*
 * Runs the sending side of a transfer against a scripted partner and checks the packets, the
 * outcome and what is shown. In a script, '>' marks a packet the sender must send, as type,
 * sequence number and data; '<' marks what comes back: a packet, a key such as ^X ahead of one or
 * alone, or '-' for a wait that fails. A test writes its file or files, starts the search in f.tf,
 * loads the script and then lets Sender take the files from that search.
 */
#include "protocol/sender.h"

#include "tests/protocol/transfer_fixture.h"

namespace tolvar {
namespace {

using testing::kInit;
using Outcome = TransferDisplay::Outcome;

struct SendCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // on disk
  std::string spec;                                        // "*.TXT" for a wildcard
  // Empty leaves the name from the disk in the F packet.
  std::string as_name;
  std::vector<std::string> script;
  Outcome outcome;
  // Left empty, the display is not checked.
  std::vector<std::string> shown = {};  // display calls that must be there, in order
};

std::string S() {
  return std::string("> S0 ") + kInit;
}
// The partner answers with the same fields the sender offers, so both sides offer the '~' repeat
// prefix that the run of q's below relies on.
std::string SY() {
  return std::string("< Y0 ") + kInit;
}

// Sequence numbers go up by one per acknowledged packet and run on across files. The 200 q's show
// the repeat coding: a count is the character less 32, so ~~q is 94, ~Bq is 34 and ~hq is 72. The
// run breaks at 94 + 34 = 128 and the other 72 follow on their own. A file cancelled by ^X, ^Z or
// the receiver still gets its Z, with D as data to have it discarded, and the outcome is
// kInterrupted unless a later file goes out after it.
const SendCase kSendCases[] = {
    {"one file",
     {{"FOO.TXT", "Hello\r\n"}},
     "FOO.TXT",
     "",
     {S(), SY(), "> F1 FOO.TXT", "< Y1", "> D2 Hello#M#J", "< Y2", "> Z3", "< Y3", "> B4", "< Y4"},
     Outcome::kCompleted,
     {"file FOO.TXT", "end sending completed"}},
    {"an empty file is S F Z B",
     {{"EMPTY.TXT", ""}},
     "EMPTY.TXT",
     "",
     {S(), SY(), "> F1 EMPTY.TXT", "< Y1", "> Z2", "< Y2", "> B3", "< Y3"},
     Outcome::kCompleted},
    {"no extension: a trailing dot",
     {{"README", "r"}},
     "README",
     "",
     {S(), SY(), "> F1 README.", "< Y1", "> D2 r", "< Y2", "> Z3", "< Y3", "> B4", "< Y4"},
     Outcome::kCompleted},
    {"as-name sent upper case, shown as given",
     {{"FOO.TXT", "x"}},
     "FOO.TXT",
     "new.txt",
     {S(), SY(), "> F1 NEW.TXT", "< Y1", "> D2 x", "< Y2", "> Z3", "< Y3", "> B4", "< Y4"},
     Outcome::kCompleted,
     {"file FOO.TXT  as  new.txt"}},  // shown as given,
    {"a NAK for the next packet acknowledges; a NAK for this one resends",
     {{"FOO.TXT", "x"}},
     "FOO.TXT",
     "",
     {S(), SY(), "> F1 FOO.TXT", "< N1", "> F1 FOO.TXT", "< N2", "> D2 x", "< Y2", "> Z3", "< Y3",
      "> B4", "< Y4"},
     Outcome::kCompleted,
     {"retries 1", "retries 2"}},
    {"a duplicate acknowledgement resends at once; a failed wait counts a retry; a NAK never "
     "acknowledges the Send-Init",
     {{"FOO.TXT", "x"}},
     "FOO.TXT",
     "",
     {S(), "< -", S(), "< N1", S(), SY(), "> F1 FOO.TXT", "< Y0", "> F1 FOO.TXT", "< Y1", "> D2 x",
      "< Y2", "> Z3", "< Y3", "> B4", "< Y4"},
     Outcome::kCompleted,
     {"retries 1", "retries 2"}},
    {"^X in the second of three files: Z carries D, the third is sent",
     {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}},
     "*.TXT",
     "",
     {S(),          SY(),   "> F1 A.TXT", "< Y1",    "> D2 a", "< Y2", "> Z3",       "< Y3",
      "> F4 B.TXT", "< Y4", "> D5 b",     "< ^X Y5", "> Z6 D", "< Y6", "> F7 C.TXT", "< Y7",
      "> D8 c",     "< Y8", "> Z9",       "< Y9",    "> B10",  "< Y10"},
     Outcome::kCompleted,
     {"file B.TXT", "clear warning", "file C.TXT"}},
    {"^X in the last file leaves the batch interrupted",
     {{"A.TXT", "a"}, {"B.TXT", "b"}},
     "*.TXT",
     "",
     {S(), SY(), "> F1 A.TXT", "< Y1", "> D2 a", "< Y2", "> Z3", "< Y3", "> F4 B.TXT", "< Y4",
      "> D5 b", "< ^X Y5", "> Z6 D", "< Y6", "> B7", "< Y7"},
     Outcome::kInterrupted},
    {"^Z ends the file and the batch",
     {{"A.TXT", "a"}, {"B.TXT", "b"}},
     "*.TXT",
     "",
     {S(), SY(), "> F1 A.TXT", "< ^Z Y1", "> Z2 D", "< Y2", "> B3", "< Y3"},
     Outcome::kInterrupted},
    {"the receiver asks to stop the file",
     {{"FOO.TXT", std::string(200, 'q')}},
     "FOO.TXT",
     "",
     {S(), SY(), "> F1 FOO.TXT", "< Y1", "> D2 ~~q~Bq~hq", "< Y2 X", "> Z3 D", "< Y3", "> B4",
      "< Y4"},
     Outcome::kInterrupted},
    {"an E packet ends the transfer",
     {{"FOO.TXT", "x"}},
     "FOO.TXT",
     "",
     {S(), SY(), "> F1 FOO.TXT", "< E1 Disk on fire"},
     Outcome::kFailed,
     {"error Disk on fire", "end sending failed"}},
    {"an unexpected packet type ends the transfer",
     {{"FOO.TXT", "x"}},
     "FOO.TXT",
     "",
     {S(), SY(), "> F1 FOO.TXT", "< D1"},
     Outcome::kFailed},
    {"^C ends at once",
     {{"FOO.TXT", "x"}},
     "FOO.TXT",
     "",
     {S(), SY(), "> F1 FOO.TXT", "< ^C"},
     Outcome::kFailed},
    {"^E sends User intervention",
     {{"FOO.TXT", "x"}},
     "FOO.TXT",
     "",
     {S(), SY(), "> F1 FOO.TXT", "< ^E", "> E1 User intervention"},
     Outcome::kFailed},
};

TEST(Sender, Exchanges) {
  for (const SendCase& c : kSendCases) {
    SCOPED_TRACE(c.what);
    testing::TransferFixture f;
    for (const auto& [name, content] : c.files) f.dir.write(name, content);
    FileControlBlock spec;
    bool wildcard = c.spec[0] == '*';
    spec.name = *name83_of(wildcard ? "X" + c.spec.substr(1) : c.spec);
    if (wildcard) std::fill(spec.name.begin(), spec.name.begin() + 8, '?');
    // send_files works from this search, so it has to be under way first; without a match the rest
    // of the case would mean nothing.
    ASSERT_TRUE(f.tf.start_search(spec, wildcard));
    f.script(c.script);
    Sender sender(*f.channel, f.state, f.settings, f.display, f.tf);
    sender.set_as_name(c.as_name);
    EXPECT_EQ(sender.send_files(), c.outcome);
    f.expect_script_followed();
    // The expected display calls appear in this order.
    auto calls = f.display.calls();
    auto at = calls.begin();
    for (const std::string& s : c.shown) {
      // Searching on from the last match enforces the order and lets other calls lie in between.
      at = std::find(at, calls.end(), s);
      ASSERT_TRUE(at != calls.end()) << "not shown, or out of order: " << s;
    }
  }
}

TEST(Sender, TriesRunOut) {
  struct Case {
    int answered;  // packets acknowledged before the partner goes silent
    // Counts each time the packet is sent, the first included: 16 for the Send-Init, 5 for the
    // file header.
    int tries;
    std::string packet;
    // Goes to the partner in the E packet; the user is shown a different message, checked below.
    std::string text;
  };
  const Case cases[] = {{0, 16, S(), "Unable to send init packet"},
                        {1, 5, "> F1 FOO.TXT", "Unable to send file header"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing::TransferFixture f;
    f.dir.write("FOO.TXT", "x");
    FileControlBlock spec;
    spec.name = *name83_of("FOO.TXT");
    ASSERT_TRUE(f.tf.start_search(spec, false));
    std::vector<std::string> script;
    // With 0 the script starts empty, so the silence meets the Send-Init itself.
    if (c.answered == 1) script = {S(), SY()};
    for (int i = 0; i < c.tries; ++i) {
      script.push_back(c.packet);
      script.push_back("< -");
    }
    // The E packet takes the number of the packet given up, which equals answered: E0 for the
    // Send-Init, E1 for the file header.
    script.push_back("> E" + std::to_string(c.answered) + " " + c.text);
    f.script(script);
    Sender sender(*f.channel, f.state, f.settings, f.display, f.tf);
    EXPECT_EQ(sender.send_files(), Outcome::kFailed);
    f.expect_script_followed();
    // Comparing the whole list also shows that the message comes once, not once per try.
    EXPECT_EQ(f.display.calls_of("error"),
              std::vector<std::string>{"error ?Unable to receive an acknowledgment from the host"});
    // The last failed wait counts too, so the count reaches the limit itself.
    EXPECT_EQ(f.state.retry_count, c.tries);
  }
}

TEST(Sender, PortThatTakesNothingEndsTheTransfer) {
  testing::TransferFixture f;
  f.dir.write("FOO.TXT", "x");
  FileControlBlock spec;
  spec.name = *name83_of("FOO.TXT");
  ASSERT_TRUE(f.tf.start_search(spec, false));
  // No reply is scripted, because a refused send must end the transfer without waiting for one.
  f.script({S()});
  f.channel->fail_sends();
  Sender sender(*f.channel, f.state, f.settings, f.display, f.tf);
  EXPECT_EQ(sender.send_files(), Outcome::kFailed);
  EXPECT_FALSE(f.channel->ran_past_end());
}

// A NAK that comes with a 2-character check (its length says so) brings
// that type into use, for the packets sent after it too.
TEST(Sender, ANakWithAnotherCheckBringsItIntoUse) {
  testing::TransferFixture f;
  f.dir.write("FOO.TXT", "x");
  FileControlBlock spec;
  spec.name = *name83_of("FOO.TXT");
  ASSERT_TRUE(f.tf.start_search(spec, false));
  f.script({S(), SY(), "> F1 FOO.TXT", "< N1", "> F1 FOO.TXT", "< Y1", "> D2 x", "< Y2", "> Z3",
            "< Y3", "> B4", "< Y4"});
  // Sits between the sender and the scripted channel. Packets pass through both ways, but a NAK
  // coming in is given check type 2, and the type of each packet going out is noted.
  struct TwoCharacterNaks : PacketChannel {
    explicit TwoCharacterNaks(PacketChannel& in) : in(in) {}
    bool spack(const Packet& p) override {
      // The digit is the check type, not the sequence number that follows the letter in a script.
      sent += std::string(1, static_cast<char>(p.type)) + std::to_string(p.check_type) + " ";
      return in.spack(p);
    }
    Received rpack(uint8_t check_type) override {
      Received got = in.rpack(check_type);
      // A wait can bring nothing, so got is tested before its type is read. Acknowledgements keep
      // the check type the inner channel gave them.
      if (got && got->type == 'N') got->check_type = 2;
      return got;
    }
    bool send_error(std::string_view text, uint8_t check_type) override {
      return in.send_error(text, check_type);
    }
    PacketChannel& in;
    std::string sent;
  } channel(*f.channel);
  Sender sender(channel, f.state, f.settings, f.display, f.tf);
  EXPECT_EQ(sender.send_files(), Outcome::kCompleted);
  f.expect_script_followed();
  // F goes out twice, with type 1 and, after the NAK, with type 2. D, Z and B stay at 2 although
  // no further NAK comes, so the sender has to keep the type and not just use it for the resend.
  EXPECT_EQ(channel.sent, "S1 F1 F2 D2 Z2 B2 ");
  EXPECT_EQ(f.state.check_in_use, 2);
}

}  // namespace
}  // namespace tolvar
