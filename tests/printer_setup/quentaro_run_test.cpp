// The built program: whole runs with keys from a pipe, and on a pseudo-terminal.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/printer_setup/screen_texts.h"
#include "tests/printer_setup/temp_dir.h"
#include "tests/support/process.h"

namespace quentaro {
namespace {

using namespace texts;

const std::string kBin = QUENTARO_BIN;
const std::string kSent = "\x1D\x1F\x1B\x38";  // 8.25 characters per inch, 8 lines per inch

using tolvar::testing::Process;
using tolvar::testing::ProcessResult;
using tolvar::testing::Pty;
using tolvar::testing::run_process;
using Result = ProcessResult;

// Runs argv with `input` on a pipe as its standard input.
Result run_with_input(const std::vector<std::string>& args, const std::string& input) {
  return run_process(args, input);
}

// Takes the options by value so that the program's path can be put in front of them as argv[0].
Result quentaro(std::vector<std::string> options, const std::string& input) {
  options.insert(options.begin(), kBin);
  return run_with_input(options, input);
}

TEST(QuentaroRunTest, WholeRunFromAPipe) {
  TempDir dir;
  const std::string printer = dir.file("lp");
  write_all(printer, "");
  // The space ends the opening pause, 3 picks the print size, b the line spacing, and Y confirms.
  // The last three are echoed as typed, lower case included, while the key that ends the pause
  // leaves no trace in the output.
  Result r = quentaro({"--printer", printer}, " 3bY");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kOpening + kMenu + "3" + kSelectSpacing + "b" +
                       confirmation("8.25 characters per inch.", "8 lines per inch") + "Y" + kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_all(printer), kSent);
}

TEST(QuentaroRunTest, NewlinesAreEnterAndNoTakesTheMenuAgain) {
  TempDir dir;
  const std::string printer = dir.file("lp");
  write_all(printer, "");
  // The first newline ends the pause. The second arrives at the spacing prompt, where it is no
  // valid answer and brings the prompt again. After "2" and "a" the n returns to the menu, and
  // "3BY" completes a second round. The printer file must hold that second choice alone, so
  // nothing may be sent before the Y.
  Result r = quentaro({"--printer", printer}, "\n2\nan3BY");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kOpening + kMenu + "2" + kSelectSpacing + kSelectSpacingAgain + "a" +
                       confirmation("10 characters per inch.", "6 lines per inch") + "n" + kMenu +
                       "3" + kSelectSpacing + "B" +
                       confirmation("8.25 characters per inch.", "8 lines per inch") + "Y" + kDone);
  EXPECT_EQ(read_all(printer), kSent);
}

TEST(QuentaroRunTest, ExitAndEndOfInputNeverStartThePrinter) {
  TempDir dir;
  const std::string marker = dir.file("started");
  struct Case {
    std::string input;
    std::string out;
  };
  // The first input leaves through the menu's Exit. The second runs dry at the confirmation, which
  // must count as leaving too: a line end, status 0 and nothing sent.
  const Case cases[] = {
      {" 5", kOpening + kMenu + "5\n"},
      {" 4b", kOpening + kMenu + "4" + kSelectSpacing + "b" +
                  confirmation("5 characters per inch.", "8 lines per inch") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The printer command creates the marker as soon as it runs, even if it gets no bytes, so a
    // missing marker shows that the printer was not opened.
    Result r = quentaro({"--printer", "|touch '" + marker + "'"}, c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
}

TEST(QuentaroRunTest, PrinterCommandGetsTheBytes) {
  TempDir dir;
  const std::string out = dir.file("spool");
  Result r = quentaro({"--printer=|cat > '" + out + "'"}, " 1aY");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with(kDone));
  EXPECT_EQ(read_all(out), "\x1D\x1B\x36");
}

TEST(QuentaroRunTest, PrinterThatFailsGetsTheApologyAndExitCodeZero) {
  TempDir dir;
  const std::string missing = dir.file("lp0");
  // Both failures share this screen text: the printer is not touched before the Y, so everything
  // up to there is the same whether opening fails or the command fails at close.
  const std::string before_send = kOpening + kMenu + "3" + kSelectSpacing + "b" +
                                  confirmation("8.25 characters per inch.", "8 lines per inch") +
                                  "Y";
  struct Case {
    std::string printer;
    std::string err;
  };
  const Case cases[] = {
      {missing, "quentaro: cannot open printer " + missing + ": No such file or directory\n"},
      {"|cat >/dev/null; exit 4",
       "quentaro: printer command 'cat >/dev/null; exit 4' ended with status 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    Result r = quentaro({"--printer", c.printer}, " 3bY");
    // A printer failure does not change the exit status. It shows in the apology on standard
    // output and the reason on standard error.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, before_send + kSorry);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(QuentaroRunTest, KeysAfterTheLastOneUsedStayInTheInput) {
  TempDir dir;
  const std::string printer = dir.file("lp");
  write_all(printer, "");
  // The shell passes kBin as $0 and the printer as $1, and runs the program and then cat on the
  // same input. The program uses " 4aY", so cat must still find "ES" and the newline. This breaks
  // if the program reads ahead into a buffer.
  Result r =
      run_with_input({"/bin/sh", "-c", "\"$0\" --printer \"$1\"; cat", kBin, printer}, " 4aYES\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("(Y/N)  Y" + kDone + "ES\n")) << r.out;
  EXPECT_EQ(read_all(printer), "\x1E\x1F\x1B\x36");
}

TEST(QuentaroRunTest, CommandLineOptions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: quentaro [--printer PATH]\n", ""},
      {{"--version"}, 0, "quentaro 3.0\n", ""},
      {{"--bogus"},
       2,
       "",
       "quentaro: unknown option '--bogus'\nTry 'quentaro --help' for more information.\n"},
      {{"--printer"},
       2,
       "",
       "quentaro: option '--printer' needs a value\nTry 'quentaro --help' for more "
       "information.\n"},
      {{"extra"},
       2,
       "",
       "quentaro: unexpected argument 'extra'\nTry 'quentaro --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = quentaro(c.args, " 3bY");
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out_starts)) << r.out;
    // Every string starts with the empty one, so the check above proves nothing for the error
    // cases. They need this one to show that standard output stayed empty.
    if (c.out_starts.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
  }
}

// The program on a pseudo-terminal that is its controlling terminal, as in an interactive shell.
class PtyRun {
 public:
  explicit PtyRun(std::vector<std::string> options) {
    EXPECT_TRUE(pty_.ok());
    // The settings must be saved before the program starts, since it changes them. before_ is what
    // the later comparisons measure against.
    EXPECT_EQ(tcgetattr(pty_.hold_slave(), &before_), 0);
    options.insert(options.begin(), kBin);
    run_ = Process::start_on(pty_, options);
    EXPECT_TRUE(run_.started());
  }

  // Reads the program's output until `text` has shown `times` times in all of it.
  bool wait_for(const std::string& text, int times = 1) { return pty_.wait_for(text, times); }
  void type(std::string_view keys) { EXPECT_TRUE(pty_.write(keys)); }
  // Waits for the program to end and collects the rest of its output.
  int finish() {
    // The callback keeps reading the terminal during the wait. A program whose output nobody takes
    // could block on a full buffer and never end.
    int status = run_.finish([this] { pty_.pump(20); });
    EXPECT_GE(status, 0) << "the program did not end";
    // Output written just before the end may still be waiting in the terminal, so read on until
    // nothing more comes.
    while (pty_.pump(0)) {
    }
    return status;
  }
  pid_t program() const { return run_.pid(); }
  const std::string& output() const { return pty_.output(); }
  termios settings() {
    termios now{};
    EXPECT_EQ(tcgetattr(pty_.hold_slave(), &now), 0);
    return now;
  }
  const termios& before() const { return before_; }

 private:
  // Members are destroyed in reverse order, so run_ goes before the terminal it was started on.
  Pty pty_;
  termios before_{};
  Process run_;
};

// Lines on the terminal end in CR LF, so the expected texts, written with a bare '\n', get a CR
// before each one: "a\nb" becomes "a\r\nb".
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Compares the input, output and local flags, and the two control characters that govern reads
// without line buffering. Other fields, such as c_cflag, are not looked at.
void expect_same_settings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
  EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

TEST(QuentaroTerminalTest, RawKeysCrLfLineEndsAndTheTerminalGivenBack) {
  TempDir dir;
  const std::string printer = dir.file("lp");
  write_all(printer, "");
  PtyRun run({"--printer", printer});
  ASSERT_TRUE(run.wait_for("Press any key to continue."));
  termios raw = run.settings();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl-C must still end the program";
  EXPECT_EQ(raw.c_iflag & ICRNL, 0u) << "Enter must arrive as CR";

  run.type("x");
  ASSERT_TRUE(run.wait_for("Please select a number:  "));
  run.type("3");
  ASSERT_TRUE(run.wait_for(kSelectSpacing));
  run.type("\x1b[A");  // Up: a key without a character, not the letter A
  // The arrow key brings the prompt back twice, and the Enter typed next brings it a third time,
  // which is why the expected output below holds three repeats. Taken as the letter A, it would
  // have chosen a spacing instead.
  ASSERT_TRUE(run.wait_for(crlf(kSelectSpacingAgain), 2));
  run.type("\rb");
  ASSERT_TRUE(run.wait_for("(Y/N)  "));
  run.type("Y");
  EXPECT_EQ(run.finish(), 0);

  EXPECT_EQ(run.output(),
            crlf(kOpening + kMenu + "3" + kSelectSpacing + kSelectSpacingAgain +
                 kSelectSpacingAgain + kSelectSpacingAgain + "b" +
                 confirmation("8.25 characters per inch.", "8 lines per inch") + "Y" + kDone));
  EXPECT_EQ(read_all(printer), kSent);
  expect_same_settings(run.settings(), run.before());
}

TEST(QuentaroTerminalTest, SignalsEndTheProgramWithTheTerminalGivenBack) {
  struct Case {
    const char* name;
    const char* typed;  // a key that makes the terminal send the signal, or nullptr
    int signal;
  };
  const Case cases[] = {
      {"Ctrl-C", "\x03", SIGINT},
      {"SIGTERM", nullptr, SIGTERM},
      {"SIGHUP", nullptr, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun run({"--printer", "/dev/null"});
    ASSERT_TRUE(run.wait_for("Press any key to continue."));
    run.type(" ");
    // The menu shows that the program is well into its run with the terminal changed, so the
    // signal really tests the restoring.
    ASSERT_TRUE(run.wait_for("Please select a number:  "));
    // Ctrl-C travels as a typed byte, which the terminal turns into SIGINT. This works because
    // ISIG stays on and the terminal is the program's controlling one. The other signals are sent
    // to the process directly.
    if (c.typed != nullptr) {
      run.type(c.typed);
    } else {
      kill(run.program(), c.signal);
    }
    // Follows the shell's convention: 130 for SIGINT (2), 143 for SIGTERM (15) and 129 for SIGHUP
    // (1).
    EXPECT_EQ(run.finish(), 128 + c.signal);
    expect_same_settings(run.settings(), run.before());
  }
}

// Polls `done` until it holds or a generous deadline passes.
template <typename Done>
bool eventually(Done done) {
  // The steady clock keeps the ten seconds true even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(10'000);
  }
  return true;
}

// Takes the state letter from /proc/PID/stat, which reads like "12 (name) T 1 ...". The name may
// itself contain spaces or parentheses, so the last ')' is the one to search for, and the letter
// stands two places after it. A file that is missing or too short gives '?'.
char process_state(pid_t pid) {
  std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

TEST(QuentaroTerminalTest, CtrlZStopsWithTheTerminalGivenBackAndResumesRaw) {
  TempDir dir;
  const std::string printer = dir.file("lp");
  write_all(printer, "");
  PtyRun run({"--printer", printer});
  ASSERT_TRUE(run.wait_for("Press any key to continue."));
  run.type(" ");
  ASSERT_TRUE(run.wait_for("Please select a number:  "));

  run.type("\x1a");
  // Stopping takes a moment after the key is typed. Once the state is 'T' the program can no
  // longer change the terminal, so the settings compared next are those it left for the shell.
  ASSERT_TRUE(eventually([&] { return process_state(run.program()) == 'T'; }));
  expect_same_settings(run.settings(), run.before());

  kill(run.program(), SIGCONT);
  // Keys typed before raw mode is back could be echoed or held until a line end, so wait for both
  // flags to clear first.
  ASSERT_TRUE(eventually([&] { return (run.settings().c_lflag & (ICANON | ECHO)) == 0; }));
  // No leading space this time: the pause was answered before the stop, and the program is still
  // waiting at the menu.
  run.type("2aY");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_TRUE(run.output().ends_with(crlf("(Y/N)  Y" + kDone)));
  EXPECT_EQ(read_all(printer), "\x1E\x1B\x36");
  expect_same_settings(run.settings(), run.before());
}

}  // namespace
}  // namespace quentaro
