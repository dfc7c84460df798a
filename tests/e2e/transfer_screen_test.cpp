// Transfers on a real terminal (tmux, 80 x 25): the transfer display as the
// user sees it, and the keys that interrupt a transfer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/process.h"
#include "tests/support/relay_pair.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

// The label, then a number (and the suffix) and nothing else.
bool number_after(const std::string& row, const std::string& label, const std::string& suffix) {
  // With both ends matched, what lies between them must be one or more decimal digits. " Percent
  // transferred: 42%" is 25 characters, less 22 for the label and 1 for the suffix, which leaves
  // "42". A blank, a sign or a decimal point there fails the check.
  if (!row.starts_with(label) || !row.ends_with(suffix)) return false;
  std::string digits = row.substr(label.size(), row.size() - label.size() - suffix.size());
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

std::string text_of(size_t n, char tag) {
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += std::string(1, tag) + " line " + std::to_string(i) + " of some text to send\r\n";
  s.resize(n);
  return s;
}

// The result has exactly 25 entries, whatever the capture holds, so rows[24] may be read even when
// the capture stops early. On a 24-line terminal that entry is padding, and the last real line is
// rows[23].
std::vector<std::string> rows_of(const std::string& capture) {
  std::vector<std::string> rows;
  std::istringstream in(capture);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  rows.resize(25);
  return rows;
}

// Waits up to `limit` for the window to show the text.
bool shows(Tmux& t, const std::string& text, std::chrono::seconds limit) {
  // The deadline is looked at only between calls to wait_for, so the last call may run somewhat
  // past it.
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until)
    if (t.wait_for(text)) return true;
  return false;
}

// exec puts the program in the shell's own process, which SignalsDuringAReceive relies on to
// signal it by the shell's pid. The paths go in unquoted, so they must hold no blanks or quotes;
// that test wraps the whole command in single quotes.
std::string screen_program(const fs::path& dir, const std::string& line) {
  return "cd " + dir.string() + " && HOME=" + dir.string() + " exec " + TOLVAR_PROGRAM +
         " --com1 " + line;
}

TEST(TransferScreen, DisplayOfOneSend) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  // The checks made in mid-transfer need a send that lasts. At ten bits a byte, 9600 baud carries
  // 960 bytes a second, so 5000 bytes need more than five seconds.
  LineRelay relay({"--baud", "9600"});
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir da, db;
  std::ofstream(da.path() / "FOO.TXT", std::ios::binary) << text_of(5000, 'f');
  PlainProgram b(relay.b(), db.path(), "set timer on\nreceive\nexit\n", false);
  Tmux t(screen_program(da.path(), relay.a()), 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  t.send_keys({"send foo.txt", "Enter"});

  // While it runs: the labels, the percent line and the reverse-video help line.
  ASSERT_TRUE(shows(t, "Percent transferred:", 20s)) << t.capture();
  // All the rows come from one capture, so they describe the same moment.
  std::vector<std::string> rows = rows_of(t.capture());
  EXPECT_EQ(rows[3], "           File name: FOO.TXT");
  EXPECT_TRUE(number_after(rows[5], " Percent transferred: ", "%")) << rows[5];
  EXPECT_EQ(rows[6], "             Sending: In progress");
  EXPECT_EQ(rows[10], "          Last error: None");
  EXPECT_EQ(rows[11], "        Last warning: None");
  // The help text is 72 characters long; whatever follows it in the row is left unchecked.
  EXPECT_EQ(rows[24].substr(0, 72),
            "^X cancels file, ^Z cancels batch, ^E aborts protocol, ^C aborts at once");
  std::vector<std::string> attrs = rows_of(t.capture_with_attributes());
  EXPECT_TRUE(has(attrs[24], "\033[7m^X cancels file")) << attrs[24];

  // The end: 100%, the state, the help line gone, the prompt below the display.
  ASSERT_TRUE(shows(t, "Completed", 30s)) << t.capture();
  rows = rows_of(t.capture());
  EXPECT_EQ(rows[3], "           File name: FOO.TXT");
  // 5000 bytes are 4.88 units of 1024, and the display rounds down.
  EXPECT_EQ(rows[4], "  KBytes transferred: 4");
  EXPECT_EQ(rows[5], " Percent transferred: 100%");
  EXPECT_EQ(rows[6], "             Sending: Completed");
  EXPECT_TRUE(number_after(rows[8], "   Number of packets: ", "")) << rows[8];
  EXPECT_EQ(rows[9], "   Number of retries: 0");
  EXPECT_EQ(rows[10], "          Last error: None");
  EXPECT_EQ(rows[24], "");
  // Rows and columns count from 0: the row indexes the captured rows directly, and column 10 is
  // just behind the ten characters of "Tolvar-MS>".
  auto [row, col] = t.cursor();
  EXPECT_TRUE(row == 17 || row == 18) << row;
  EXPECT_EQ(rows[row], "Tolvar-MS>");
  EXPECT_EQ(col, 10);
  // The receiver's commands end in exit, so waiting for it comes before its file is read.
  EXPECT_GE(b.wait(10s), 0);
  EXPECT_EQ(read_file(db.path() / "FOO.TXT"), text_of(5000, 'f'));
}

// On a terminal of 24 lines the display fits: the help line covers the
// last line, which the display leaves blank.
TEST(TransferScreen, DisplayFitsATerminalOf24Lines) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  LineRelay relay({"--baud", "9600"});
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir da, db;
  std::ofstream(da.path() / "FOO.TXT", std::ios::binary) << text_of(5000, 'f');
  PlainProgram b(relay.b(), db.path(), "set timer on\nreceive\nexit\n", false);
  Tmux t(screen_program(da.path(), relay.a()), 80, 24, false);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  t.send_keys({"send foo.txt", "Enter"});
  ASSERT_TRUE(shows(t, "Percent transferred:", 20s)) << t.capture();
  std::vector<std::string> rows = rows_of(t.capture());
  EXPECT_EQ(rows[3], "           File name: FOO.TXT");
  EXPECT_EQ(rows[6], "             Sending: In progress");
  EXPECT_EQ(rows[11], "        Last warning: None");
  // Row 23 is the last line here, where the 25-line test looks at row 24.
  EXPECT_EQ(rows[23].substr(0, 72),
            "^X cancels file, ^Z cancels batch, ^E aborts protocol, ^C aborts at once");
  ASSERT_TRUE(shows(t, "Completed", 30s)) << t.capture();
  rows = rows_of(t.capture());
  EXPECT_EQ(rows[6], "             Sending: Completed");
  EXPECT_EQ(rows[23], "");
  auto [row, col] = t.cursor();
  EXPECT_TRUE(row == 17 || row == 18) << row;
  EXPECT_EQ(rows[row], "Tolvar-MS>");
  EXPECT_GE(b.wait(10s), 0);
}

// A key typed on the receiving side while the second of three files comes.
struct KeyCase {
  const char* name;
  const char* key;    // tmux's name of it
  bool discard;       // INCOMPLETE
  const char* state;  // the receiver's end state
  // Listed in the order A, B, C, since the test compares it with a list it builds in that order.
  std::vector<const char*> stored;
  const char* sender_has;  // in the sender's output
};

// GoogleTest finds this by its name and argument types and uses it to print the parameter, which
// would otherwise appear as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class InterruptKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(InterruptKeys, OnTheReceivingSide) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  const KeyCase& c = GetParam();
  LineRelay relay({"--baud", "9600"});
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir da, db;
  for (char tag : {'A', 'B', 'C'})
    std::ofstream(da.path() / (std::string(1, tag) + ".TXT"), std::ios::binary)
        << text_of(3000, tag);
  Tmux t(screen_program(db.path(), relay.b()), 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  // This must come before the receive, as it decides whether the interrupted B.TXT stays on disk.
  t.send_keys({c.discard ? "set incomplete discard" : "set incomplete keep", "Enter"});
  t.send_keys({"set timer on", "Enter", "receive", "Enter"});
  // The receiver is already waiting when the sender starts, so the display shows the batch from
  // its first file.
  ASSERT_TRUE(shows(t, "Receiving: In progress", 10s)) << t.capture();
  PlainProgram a(relay.a(), da.path(), "set timer on\nsend *.txt\nexit\n", false);
  // Once B.TXT is on display, A.TXT has been received and C.TXT is still to come, so the key acts
  // on the middle file.
  ASSERT_TRUE(shows(t, "File name: B.TXT", 20s)) << t.capture();
  t.send_keys({c.key});
  ASSERT_TRUE(shows(t, std::string(c.state), 40s)) << t.capture();
  EXPECT_GE(a.wait(20s), 0);
  EXPECT_TRUE(has(a.output(), c.sender_has)) << a.output();
  std::vector<std::string> got;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
    if (fs::exists(db.path() / name)) got.push_back(name);
  std::vector<std::string> want(c.stored.begin(), c.stored.end());
  EXPECT_EQ(got, want) << t.capture();
  // C.TXT is there only when ^X cancelled B.TXT alone; it must then be whole, untouched by the
  // cancelled file before it.
  if (fs::exists(db.path() / "C.TXT")) {
    EXPECT_EQ(read_file(db.path() / "C.TXT"), text_of(3000, 'C'));
  }
}

// The two ^X cases differ only in the INCOMPLETE setting, and so in whether B.TXT is stored. The
// function at the end makes each case's name part of its test name, so the names must be unique
// and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    TransferScreen, InterruptKeys,
    ::testing::Values(
        KeyCase{"CancelFileDiscard",
                "C-x",
                true,
                "Receiving: Completed",
                {"A.TXT", "C.TXT"},
                "Sending: Completed"},
        KeyCase{"CancelFileKeep",
                "C-x",
                false,
                "Receiving: Completed",
                {"A.TXT", "B.TXT", "C.TXT"},
                "Sending: Completed"},
        KeyCase{"CancelBatch",
                "C-z",
                true,
                "Receiving: Interrupted",
                {"A.TXT"},
                "Sending: Interrupted"},
        KeyCase{"AbortProtocol", "C-e", true, "Receiving: Failed", {"A.TXT"}, "User intervention"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A signal while a file is being received in screen mode: the terminal is
// given back as it was, and the half-received file is handled as INCOMPLETE
// says (deleted under DISCARD, its whole records kept under KEEP). SIGINT is
// Ctrl-C: the transfer ends at once and the prompt comes back.
TEST(TransferScreen, SignalsDuringAReceive) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  // A program ended by a signal reports 128 plus its number: 143 for SIGTERM (15), 129 for SIGHUP
  // (1). SIGINT does not end it, so the typed EXIT gives 0.
  struct Case {
    int sig;
    bool discard;
    const char* status;  // the exit status, after EXIT for SIGINT
  } cases[] = {{SIGTERM, true, "143"}, {SIGHUP, false, "129"}, {SIGINT, true, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    LineRelay relay({"--baud", "9600"});
    ASSERT_TRUE(relay.started()) << relay.error();
    TempDir da, db, notes;
    const std::string sent = text_of(6000, 'B');
    std::ofstream(da.path() / "B.TXT", std::ios::binary) << sent;
    const std::string n = notes.str();
    // tail drops the first line of the stty report, so only the lines after it are compared.
    const std::string stty = "stty -a | tail -n +2 > " + n;
    // The inner sh writes its pid and then becomes the program through exec, so the file names the
    // program itself. The exit status is saved in s before stty can overwrite $?. The status file
    // is written last, after the terminal's state, and the sleep keeps the window open for
    // captures.
    Tmux t(stty + "/before; sh -c 'echo $$ > " + n + "/pid; " +
               screen_program(db.path(), relay.b()) + "'; s=$?; " + stty +
               "/after; echo \"status $s\" > " + n + "/status; sleep 30",
           80, 25);
    ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
    t.send_keys({c.discard ? "set incomplete discard" : "set incomplete keep", "Enter"});
    t.send_keys({"set timer on", "Enter", "receive", "Enter"});
    ASSERT_TRUE(shows(t, "Receiving: In progress", 10s)) << t.capture();
    PlainProgram a(relay.a(), da.path(), "set timer on\nsend b.txt\nexit\n", false);
    const fs::path got = db.path() / "B.TXT";
    // Some records written, far from all of them.
    for (int i = 0; i < 500 && !(fs::exists(got) && fs::file_size(got) >= 256); ++i) usleep(20000);
    // The loop above also stops after 500 rounds of 20 ms, about 10 seconds, so the condition is
    // tested again before the signal is sent.
    ASSERT_TRUE(fs::exists(got) && fs::file_size(got) >= 256) << t.capture();
    kill(std::stoi(read_file(notes.path() / "pid")), c.sig);
    // After SIGINT the program is still running; without an exit the outer shell would never get
    // to write the status file.
    if (c.sig == SIGINT) {
      ASSERT_TRUE(shows(t, "Tolvar-MS>", 10s)) << t.capture();
      t.send_keys({"exit", "Enter"});
    }
    std::string status;
    // A status that is not empty also means that the "after" file is complete, because the shell
    // writes that one first.
    for (int i = 0; i < 500 && status.empty(); ++i) {
      status = read_file(notes.path() / "status");
      if (status.empty()) usleep(20000);
    }
    EXPECT_EQ(status, std::string("status ") + c.status + "\n") << t.capture();
    EXPECT_EQ(read_file(notes.path() / "before"), read_file(notes.path() / "after"));
    if (c.discard) {
      EXPECT_FALSE(fs::exists(got)) << "a discarded file stays";
    } else {
      ASSERT_TRUE(fs::exists(got));
      const std::string kept = read_file(got);
      // At least the 256 bytes seen before the signal must remain, and fewer than the 6000 sent,
      // which shows that the signal did arrive in mid-file.
      EXPECT_GE(kept.size(), 256u);
      EXPECT_LT(kept.size(), sent.size());
      EXPECT_EQ(kept, sent.substr(0, kept.size())) << "what is kept is what was sent";
    }
  }
}

}  // namespace
}  // namespace tolvar::testing
