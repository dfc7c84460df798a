/*
 * Plays scripted packet exchanges against Receiver and checks its answers, the files left behind,
 * the way the transfer ends and what the display is told. Script lines starting with "< " are what
 * the partner sends, a failed wait or a key press; lines starting with "> " are the packets
 * expected from us. Each run takes a fresh TransferFixture, loads the script, builds the Receiver
 * on the fixture's channel, state, settings and display, sets protocol_state to 'R' and calls
 * receive_files(). Only then are the traffic, files, report and display calls compared.
 */
#include "protocol/receiver.h"

#include <fstream>

#include "tests/protocol/transfer_fixture.h"

namespace tolvar {
namespace {

using testing::kInit;
using Outcome = TransferDisplay::Outcome;

// S() and SY() make the opening pair, the partner's Send-Init and our acknowledgement, with the
// same number and the same kInit fields. Later packets count on from that number, so S(5) and
// SY(5) are followed by F6.
std::string S(int seq = 0) {
  return "< S" + std::to_string(seq) + " " + kInit;
}
std::string SY(int seq = 0) {
  return "> Y" + std::to_string(seq) + " " + kInit;
}

// Rows are initialized by position: trailing members may be left off, but a row that sets retries
// has to write {} for an empty absent list before it.
struct ReceiveCase {
  const char* what;
  // Goes to settings.incomplete_discard: true deletes a file that did not arrive whole, false
  // keeps the part received.
  bool discard;
  std::vector<std::string> script;
  Outcome outcome;
  std::vector<std::pair<std::string, std::string>> stored = {};  // files that must be there
  std::vector<std::string> absent = {};                          // files that must not
  // 0 is a real expectation (a header out of sequence must not count), so the value for "not
  // checked" has to be negative.
  int retries = -1;                                              // -1: not checked
};

// With packet 2 awaited, D3 gets N2 and counts one retry; a second D2 after Y2 is acknowledged
// again without being written and also counts one. Two failed waits give 2 although packets were
// accepted between them. A ^X or ^Z goes out as X or Z in the data of our acknowledgements, and
// the partner then closes the file with a Z packet carrying D. X stops one file, so the transfer
// can still end Completed; Z is asked again in the next file, and the end is Interrupted.
const ReceiveCase kReceiveCases[] = {
    {"one file",
     true,
     {S(), SY(), "< F1 FOO.TXT", "> Y1", "< D2 Hello#M#J", "> Y2", "< Z3", "> Y3", "< B4", "> Y4"},
     Outcome::kCompleted,
     {{"FOO.TXT", "Hello\r\n"}},
     {},
     0},
    {"a Send-Init with sequence 5",
     true,
     {S(5), SY(5), "< F6 A", "> Y6", "< Z7", "> Y7", "< B8", "> Y8"},
     Outcome::kCompleted,
     {{"A", ""}}},
    {"a data packet twice is written once and acknowledged twice",
     true,
     {S(), SY(), "< F1 FOO.TXT", "> Y1", "< D2 ab", "> Y2", "< D2 ab", "> Y2", "< D3 c", "> Y3",
      "< Z4", "> Y4", "< B5", "> Y5"},
     Outcome::kCompleted,
     {{"FOO.TXT", "abc"}},
     {},
     1},
    {"a data packet two ahead gets a NAK for the expected one",
     true,
     {S(), SY(), "< F1 FOO.TXT", "> Y1", "< D3 zz", "> N2", "< D2 a", "> Y2", "< Z3", "> Y3",
      "< B4", "> Y4"},
     Outcome::kCompleted,
     {{"FOO.TXT", "a"}},
     {},
     1},
    {"a file header out of sequence gets a NAK without a retry",
     true,
     {S(), SY(), "< F2 FOO.TXT", "> N1", "< F1 FOO.TXT", "> Y1", "< Z2", "> Y2", "< B3", "> Y3"},
     Outcome::kCompleted,
     {{"FOO.TXT", ""}},
     {},
     0},
    {"our answer to the Send-Init was lost: answered again, type-1 checks",
     true,
     {S(), SY(), S(), SY(), "< F1 FOO.TXT", "> Y1", "< Z2", "> Y2", "< B3", "> Y3"},
     Outcome::kCompleted,
     {{"FOO.TXT", ""}}},
    {"our answer to a file header was lost",
     true,
     {S(), SY(), "< F1 A", "> Y1", "< F1 A", "> Y1", "< D2 a", "> Y2", "< Z3", "> Y3", "< B4",
      "> Y4"},
     Outcome::kCompleted,
     {{"A", "a"}},
     {},
     1},
    {"our answer to an end of file was lost",
     true,
     {S(), SY(), "< F1 A", "> Y1", "< Z2", "> Y2", "< Z2", "> Y2", "< B3", "> Y3"},
     Outcome::kCompleted,
     {{"A", ""}}},
    {"a failed wait is answered with a NAK",
     true,
     {"< -", "> N0", S(), SY(), "< F1 A", "> Y1", "< -", "> N2", "< Z2", "> Y2", "< B3", "> Y3"},
     Outcome::kCompleted,
     {{"A", ""}},
     {},
     2},
    {"Z carrying D under DISCARD deletes the file; the end is not Completed",
     true,
     {S(), SY(), "< F1 PART.TXT", "> Y1", "< D2 abc", "> Y2", "< Z3 D", "> Y3", "< B4", "> Y4"},
     Outcome::kInterrupted,
     {},
     {"PART.TXT"}},
    {"Z carrying D under KEEP keeps what came; the end is not Completed",
     false,
     {S(), SY(), "< F1 PART.TXT", "> Y1", "< D2 abc", "> Y2", "< Z3 D", "> Y3", "< B4", "> Y4"},
     Outcome::kInterrupted,
     {{"PART.TXT", "abc"}}},
    {"^X in the second of three files under DISCARD",
     true,
     {S(),      SY(),   "< F1 A",    "> Y1",   "< D2 a",  "> Y2",   "< Z3",   "> Y3",
      "< F4 B", "> Y4", "< ^X D5 b", "> Y5 X", "< D6 bb", "> Y6 X", "< Z7 D", "> Y7",
      "< F8 C", "> Y8", "< D9 c",    "> Y9",   "< Z10",   "> Y10",  "< B11",  "> Y11"},
     Outcome::kCompleted,
     {{"A", "a"}, {"C", "c"}},
     {"B"}},
    {"^X in the second of three files under KEEP",
     false,
     {S(),      SY(),   "< F1 A",    "> Y1",   "< D2 a", "> Y2", "< Z3",   "> Y3",
      "< F4 B", "> Y4", "< ^X D5 b", "> Y5 X", "< Z6 D", "> Y6", "< F7 C", "> Y7",
      "< D8 c", "> Y8", "< Z9",      "> Y9",   "< B10",  "> Y10"},
     Outcome::kCompleted,
     {{"A", "a"}, {"B", "b"}, {"C", "c"}}},
    {"^Z: every later file is asked to stop and deleted",
     true,
     {S(), SY(), "< F1 A", "> Y1", "< ^Z D2 a", "> Y2 Z", "< Z3 D", "> Y3", "< F4 B", "> Y4",
      "< D5 b", "> Y5 Z", "< Z6 D", "> Y6", "< B7", "> Y7"},
     Outcome::kInterrupted,
     {},
     {"A", "B"}},
    {"^C: one NAK, then the end; nothing half-received stays",
     true,
     {S(), SY(), "< F1 A", "> Y1", "< D2 a", "> Y2", "< ^C", "> N3"},
     Outcome::kFailed,
     {},
     {"A"}},
    {"^E: User intervention",
     true,
     {S(), SY(), "< F1 A", "> Y1", "< ^E", "> E1 User intervention", "> N2"},
     Outcome::kFailed},
    {"an E packet", true, {S(), SY(), "< E1 No more"}, Outcome::kFailed},
    {"an unexpected type", true, {S(), SY(), "< D1 x"}, Outcome::kFailed},
};

TEST(Receiver, Exchanges) {
  for (const ReceiveCase& c : kReceiveCases) {
    SCOPED_TRACE(c.what);
    testing::TransferFixture f;
    f.settings.incomplete_discard = c.discard;
    // Loaded before the Receiver is built, because the Receiver is bound to *f.channel as it
    // stands at construction.
    f.script(c.script);
    Receiver receiver(*f.channel, f.state, f.settings, f.display, f.tf);
    // receive_files() starts from the state it finds here. 'R' is the one that waits for a
    // Send-Init, the packet these scripts open with.
    f.state.protocol_state = 'R';
    EXPECT_EQ(receiver.receive_files(), c.outcome);
    f.expect_script_followed();
    for (const auto& [name, content] : c.stored) EXPECT_EQ(f.read(name), content) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(f.exists(name)) << name;
    if (c.retries >= 0) {
      EXPECT_EQ(f.state.retry_count, c.retries);
    }
  }
}

// The report names each file by the local name its data went to and says
// what became of it; a file the sender cancelled is said to be so.
TEST(Receiver, ReportsWhatBecameOfEachFile) {
  using End = ReceivedFile::End;
  struct Case {
    const char* what;
    bool discard;
    std::vector<std::string> script;
    std::vector<std::pair<std::string, End>> files;
    const char* warning;  // a line the display shows, or nullptr
  };
  // Discarding or keeping follows the setting, whatever cut the file short. The warning depends on
  // the cause: a Z packet carrying D brings it, while an E packet in the middle of a file gives
  // the same kKept or kDiscarded without it.
  const Case cases[] = {
      {"stored, and renamed beside a file of the name",
       true,
       {S(), SY(), "< F1 OLD.TXT", "> Y1", "< Z2", "> Y2", "< F3 NEW.TXT", "> Y3", "< Z4", "> Y4",
        "< B5", "> Y5"},
       {{"OLD&.TXT", End::kStored}, {"NEW.TXT", End::kStored}},
       nullptr},
      {"cancelled by the sender under DISCARD",
       true,
       {S(), SY(), "< F1 PART.TXT", "> Y1", "< D2 abc", "> Y2", "< Z3 D", "> Y3", "< B4", "> Y4"},
       {{"PART.TXT", End::kDiscarded}},
       "File cancelled by the sender: discarded"},
      {"cancelled by the sender under KEEP",
       false,
       {S(), SY(), "< F1 PART.TXT", "> Y1", "< D2 abc", "> Y2", "< Z3 D", "> Y3", "< B4", "> Y4"},
       {{"PART.TXT", End::kKept}},
       "File cancelled by the sender: kept"},
      {"the transfer failed in the middle under KEEP",
       false,
       {S(), SY(), "< F1 PART.TXT", "> Y1", "< D2 abc", "> Y2", "< E3 Gone"},
       {{"PART.TXT", End::kKept}},
       nullptr},
      {"the transfer failed in the middle under DISCARD",
       true,
       {S(), SY(), "< F1 PART.TXT", "> Y1", "< E2 Gone"},
       {{"PART.TXT", End::kDiscarded}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TransferFixture f;
    f.settings.incomplete_discard = c.discard;
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the transfer starts. It exists in every case, but only the first case receives a file
    // of that name, which is then stored as OLD&.TXT.
    std::ofstream(f.dir.path() / "OLD.TXT") << "there before";
    f.script(c.script);
    Receiver receiver(*f.channel, f.state, f.settings, f.display, f.tf);
    f.state.protocol_state = 'R';
    receiver.receive_files();
    f.expect_script_followed();
    std::vector<std::pair<std::string, End>> got;
    for (const ReceivedFile& file : receiver.report().files) got.emplace_back(file.name, file.end);
    // Compared as a whole list, so the order, the number of files and each end must match.
    EXPECT_EQ(got, c.files);
    // Narrowed to this text so that other warnings do not disturb the check. Comparing with a list
    // of one also rules out a second such warning.
    const std::vector<std::string> cancelled = f.display.calls_of("warning File cancelled");
    if (c.warning != nullptr) {
      EXPECT_EQ(cancelled, std::vector<std::string>{std::string("warning ") + c.warning});
    } else {
      EXPECT_TRUE(cancelled.empty());
    }
  }
}

// Each script is the prefix, then the repeated line with its answer for as long as it is answered,
// then our E packet. The bound depends on the state: 16 failed waits for the Send-Init, but 5 for
// a file header or data.
TEST(Receiver, BoundsOfWaitsAndRepeats) {
  struct Case {
    const char* what;
    std::vector<std::string> prefix;
    std::string repeated;  // a received line repeated, or "< -" for silence
    std::string answer;    // our answer to each
    int answers;           // how many are answered before the state gives up
    int seq;               // of the E packet
    // Expected twice, word for word: in the E packet to the partner and as the error on the
    // display.
    std::string text;
  };
  const Case cases[] = {
      {"no Send-Init", {}, "< -", "> N0", 16, 0, "?Unable to receive initiate"},
      {"no file header", {S(), SY()}, "< -", "> N1", 5, 1, "?Unable to receive file name"},
      {"no data", {S(), SY(), "< F1 A", "> Y1"}, "< -", "> N2", 5, 2, "?Unable to receive data"},
      // A repeat is answered until previous tries (1 from the packet's
      // acceptance) reaches the bound.
      {"an old data packet again and again",
       {S(), SY(), "< F1 A", "> Y1", "< D2 a", "> Y2"},
       "< D2 a",
       "> Y2",
       4,
       2,
       "?Unable to receive data"},
      {"the Send-Init again and again",
       {S(), SY()},
       S(),
       SY(),
       15,
       0,
       "?Unable to receive initiate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TransferFixture f;
    std::vector<std::string> script = c.prefix;
    for (int i = 0; i < c.answers; ++i) {
      script.push_back(c.repeated);
      script.push_back(c.answer);
    }
    // After silence the E packet follows the last NAK directly, with no further wait. A repeated
    // packet has to arrive once more to be refused: D2 is answered with Y2 four times, and the
    // fifth repeat gets E2 instead.
    if (c.repeated != "< -") script.push_back(c.repeated);
    script.push_back("> E" + std::to_string(c.seq) + " " + c.text);
    f.script(script);
    Receiver receiver(*f.channel, f.state, f.settings, f.display, f.tf);
    f.state.protocol_state = 'R';
    EXPECT_EQ(receiver.receive_files(), Outcome::kFailed);
    f.expect_script_followed();
    EXPECT_EQ(f.display.calls_of("error"), std::vector<std::string>{"error " + c.text});
  }
}

TEST(Receiver, ActsOnAPacketAlreadyRead) {
  // GET has read the partner's Send-Init itself.
  testing::TransferFixture f;
  f.script({SY(), "< F1 A", "> Y1", "< Z2", "> Y2", "< B3", "> Y3"});
  Receiver receiver(*f.channel, f.state, f.settings, f.display, f.tf);
  // Has to be handed over before receive_files(), which takes it as its first input instead of
  // waiting for one. That is why the script opens with our answer SY() and has no S() line.
  receiver.set_pre_received(make_packet('S', 0, 1, std::string_view(kInit)));
  f.state.protocol_state = 'R';
  EXPECT_EQ(receiver.receive_files(), Outcome::kCompleted);
  f.expect_script_followed();
  EXPECT_TRUE(f.exists("A"));
}

TEST(Receiver, FileLayerFailuresAreSentToThePartner) {
  {
    testing::TransferFixture f;
    // The failure shows while the header is handled, so F1 is answered with E1 in place of Y1 and
    // no data packet follows.
    f.files.fail_creates(FileError::kDenied);
    f.script({S(), SY(), "< F1 A", "> E1 ?Unable to create file"});
    Receiver receiver(*f.channel, f.state, f.settings, f.display, f.tf);
    f.state.protocol_state = 'R';
    EXPECT_EQ(receiver.receive_files(), Outcome::kFailed);
    f.expect_script_followed();
  }
  {
    testing::TransferFixture f;
    // In "~~a" the first ~ announces a run and the second is its length, 126 - 32 = 94, so each
    // packet yields 94 bytes. D2 stays under the limit of 100 and is acknowledged; D3 would bring
    // the file to 188 and fails.
    f.files.fail_writes_after(100, FileError::kDiskFull);
    f.script({S(), SY(), "< F1 BIG", "> Y1", "< D2 ~~a", "> Y2", "< D3 ~~a",
              "> E3 ?Unable to receive data"});
    Receiver receiver(*f.channel, f.state, f.settings, f.display, f.tf);
    f.state.protocol_state = 'R';
    EXPECT_EQ(receiver.receive_files(), Outcome::kFailed);
    f.expect_script_followed();
    EXPECT_FALSE(f.exists("BIG"));
    // The two sides get different texts: the partner reads only that data could not be received,
    // while the display names the cause.
    EXPECT_EQ(f.display.calls_of("error"), std::vector<std::string>{"error ?Disk full"});
  }
}

}  // namespace
}  // namespace tolvar
