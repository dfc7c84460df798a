// The built program with stdin and stdout on pipes.
#include <csignal>

#include <gtest/gtest.h>

#include "command/program.h"
#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

const std::string kBin = TOLVAR_BIN;
// Every run has a line of its own: runs at the same time would otherwise
// find the default line (/dev/ttyS0) held by one another.
const std::string kCom1 = "--com1";
const std::string kOwnLine = "pty:cat";

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

std::string help_as_plain_text() {
  std::string s;
  for (const char* p = kTopLevelHelp; *p != 0; ++p)
    if (*p != '\r') s += *p;
  return s;
}

TEST(PlainMode, HelpThenExit) {
  ProcessResult r = run_process({kBin, kCom1, kOwnLine}, "help\nexit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "IBM-PC Tolvar-MS V2.26\nType ? for help\n\nTolvar-MS>help" +
                       help_as_plain_text() + "\nTolvar-MS>exit\n");
  EXPECT_EQ(r.err, "");
}

TEST(PlainMode, EndOfInputActsAsExit) {
  for (const char* input : {"help\n", "", "help"}) {
    ProcessResult r = run_process({kBin, kCom1, kOwnLine}, input);
    EXPECT_EQ(r.status, 0) << input;
    EXPECT_EQ(r.out.substr(r.out.size() - 11), "Tolvar-MS>\n") << r.out;
  }
}

TEST(PlainMode, CrLfInputCountsOnceAndOutputHasNoControlCodes) {
  ProcessResult r = run_process({kBin, kCom1, kOwnLine}, "s\r\nse\033\r\nexit\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "IBM-PC Tolvar-MS V2.26\nType ? for help\n\nTolvar-MS>s\n?Invalid command\n"
            "Tolvar-MS>se\n?Invalid command\nTolvar-MS>exit\n");
}

TEST(PlainMode, Options) {
  struct {
    std::vector<std::string> args;
    int status;
    const char* out_has;
    const char* err_has;
  } cases[] = {
      {{"--version"}, 0, "Tolvar-MS V2.26", ""},
      {{"--help"}, 0, "--drive X=DIR", ""},
      {{"--bogus"}, 2, "", "unknown option --bogus"},
      {{"--com1"}, 2, "", "option --com1 needs a value"},
      {{"--drive", "nodir"}, 2, "", "option --drive takes X=DIR"},
      {{"--drive", "D=/tmp", "--com2=/dev/null"}, 0, "Tolvar-MS>", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kBin, kCom1, kOwnLine};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = run_process(argv, "exit\n");
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
}

// A run with commands on the command line tells by its exit status how
// they went; bad options and lines that cannot be used are 2.
TEST(PlainMode, ExitStatusOfCommandLines) {
  TempDir dir;
  dir.write("hosts", "");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out_has, err_has, out_lacks;
  } cases[] = {
      {{kCom1, kOwnLine, "status"}, "", 0, " Baud rate is 9600", "", "?Not"},
      {{kCom1, kOwnLine, "sedn notes.txt"}, "", 1, "?Invalid command", "", ""},
      {{kCom1, kOwnLine, "help me, status"}, "", 1, "?Not confirmed", "", ""},
      {{kCom1, kOwnLine, "take nothere.cmd"}, "", 1, "Take file not found", "", ""},
      // After "--" every word is a command.
      {{kCom1, kOwnLine, "--", "-V"}, "", 1, "?Invalid command", "", ""},
      {{"-h"}, "", 0, "-V, --version", "", "Tolvar-MS>"},
      {{"-V"}, "", 0, "Tolvar-MS V2.26\n", "", "Tolvar-MS>"},
      {{"-b", "115200", "/dev/ttyUSB0"}, "", 2, "", "unknown option -b\n", "Tolvar-MS>"},
      {{kCom1, kOwnLine, "-x", "status"}, "", 2, "", "unknown option -x\n", "Tolvar-MS>"},
      {{"/dev/null"}, "", 2, "", "give --com1 /dev/null\n", "Tolvar-MS>"},
      {{"/dev/null@115200"}, "", 2, "", "give --com1 /dev/null@115200\n", "Tolvar-MS>"},
      {{"./hosts"}, "", 2, "", "give --com1 ./hosts\n", "Tolvar-MS>"},
      // A line that cannot be used: one message, and 2 whatever the command.
      {{kCom1, "/nonexistent", "status"}, "", 2, "directory\n HEATH-19", "", "Unrecognized"},
      {{kCom1, "/nonexistent", "help"}, "", 2, "STATUS\t\tTAKE", "", "Unrecognized"},
      // At the prompt the status stays 0.
      {{kCom1, "/nonexistent"}, "status\n", 0, "Baud rate is unknown", "", "Unrecognized"},
      // A server ends by itself only when its line goes away.
      {{kCom1, "pty:sleep 0.3", "server"}, "", 1, "was lost: the host program ended", "", ""},
      {{kCom1, kOwnLine, "--drive", "C=/nonexistent"}, "", 2, "",
       "--drive C=/nonexistent: No such file or directory\n", "Tolvar-MS>"},
      {{kCom1, kOwnLine, "--drive", "B=/etc/hosts", "status"}, "", 2, "",
       "--drive B=/etc/hosts: not a directory\n", "Tolvar-MS>"},
      {{kCom1, kOwnLine, "--drive", "B=hosts"}, "", 2, "", "--drive B=hosts: not a directory\n",
       "Tolvar-MS>"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kBin};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = run_process(argv, c.input, dir.str());
    const std::string what = c.args.back();
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << what << "\n" << r.err;
    if (!c.out_lacks.empty())
      EXPECT_EQ(r.out.find(c.out_lacks), std::string::npos) << what << "\n" << r.out;
  }
}

// Every message starts a line of its own; one that cannot be had says so once.
TEST(PlainMode, MessagesAreLinesOfTheirOwn) {
  ProcessResult r = run_process({kBin, kCom1, "/nonexistent", "server"}, "");
  EXPECT_EQ(r.out,
            "IBM-PC Tolvar-MS V2.26\nType ? for help\n\n"
            "?COM1 line /nonexistent cannot be opened: No such file or directory\n"
            "Entering server mode\n\n"
            "?COM1 line /nonexistent cannot be opened: No such file or directory\n");

  Pty pty;
  ASSERT_TRUE(pty.ok());
  Process server = Process::start({kBin, kCom1, pty.slave() + "@250000", "server"});
  ASSERT_TRUE(server.wait_for("Entering server mode\n")) << server.output();
  EXPECT_TRUE(has(server.output(), "?Warning: Unrecognized baud rate\nEntering server mode\n"))
      << server.output();
  // A device line that goes away is waited for; giving the wait up ends
  // the server as a failure, unlike FINISH.
  pty.hang_up();
  ASSERT_TRUE(server.wait_for("waiting for it to come back")) << server.output();
  kill(server.pid(), SIGINT);
  EXPECT_EQ(server.finish(), 1) << "a server whose line went away\n" << server.output();
}

// A partner's or a name's 8-bit control codes do not reach the terminal;
// UTF-8 text does.
TEST(PlainMode, EightBitControlCodesAreLeftOut) {
  ProcessResult r =
      run_process({kBin, kCom1, "/nonexistent/\xc3\x9c\x9b" "2J\xc2\x9b" "1m", "status"}, "");
  EXPECT_NE(r.out.find("?COM1 line /nonexistent/\xc3\x9c" "2J1m cannot be opened"),
            std::string::npos)
      << r.out;
}

// Piped input is taken in order: a Ctrl-C cancels the line it is typed
// on, and interrupts a command file only when it comes while the file runs.
TEST(PlainMode, ACtrlCInPipedInputActsWhereItStands) {
  TempDir dir;
  dir.write("OK.CMD", "run echo one\r\n");
  struct {
    const char* what;
    std::string input;
    bool file_runs;
  } cases[] = {
      {"typed on a later line", "take ok.cmd\nset baud 12\x03\nstatus\nexit\n", true},
      {"next after the TAKE", "take ok.cmd\n\x03set baud 12\nstatus\nexit\n", false},
  };
  for (const auto& c : cases) {
    ProcessResult r = run_process({kBin, kCom1, "pty:exec sleep 30"}, c.input, dir.str());
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(has(r.out, "\none\n"), c.file_runs) << c.what << "\n" << r.out;
    EXPECT_EQ(has(r.out, "?Command file or macro interrupted"), !c.file_runs)
        << c.what << "\n" << r.out;
    // The line the Ctrl-C was typed on is not run.
    EXPECT_EQ(has(r.out, "Tolvar-MS>set baud 12^C\n"), c.file_runs) << c.what << "\n" << r.out;
    EXPECT_EQ(has(r.out, " Baud rate is 9600 "), c.file_runs) << c.what << "\n" << r.out;
  }
}

TEST(PlainMode, ControlCharactersAndLongLinesDoNotCrash) {
  std::string junk;
  for (int i = 1; i < 256; ++i)
    if (i != '\n' && i != '\r' && i != 3) junk += static_cast<char>(i);
  ProcessResult r =
      run_process({kBin, kCom1, kOwnLine}, junk + "\n" + std::string(500, 'x') + "\nexit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Tolvar-MS>exit"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::testing

namespace tolvar::testing {
namespace {

// CONNECT on a pipe: what is typed goes to the host, what it answers comes
// out as clean text, and the end of input ends the connection (and then
// the program) once the host has gone quiet.
TEST(PlainConnect, IsAPipeToTheHostThatEndsWithTheInput) {
  TempDir dir;
  dir.write("alpha.txt", "");
  dir.write("beta.txt", "");
  ProcessResult r = run_process({kBin, kCom1, "pty:PS1='$ ' sh", "connect"},
                                "ls\nprintf 'a\\033Kb\\033p\\033Y  c\\n'\n", dir.str());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "[Connecting to host, type Control-] C to return to PC]\n")) << r.out;
  EXPECT_TRUE(has(r.out, "alpha.txt  beta.txt\n")) << r.out;
  // The emulator's sequences are not text: only the letters come out.
  EXPECT_TRUE(has(r.out, " abc\n")) << r.out;
  EXPECT_FALSE(has(r.out, "\033")) << r.out;
  EXPECT_FALSE(has(r.out, "\r")) << r.out;
}

TEST(PlainConnect, TheEscapeCharacterWorksAndTheRestIsCommands) {
  ProcessResult r = run_process({kBin, kCom1, "pty:cat"},
                                "connect\n\x1d"
                                "cstatus\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, " HEATH-19 emulation")) << r.out;
  EXPECT_FALSE(has(r.out, "?Not confirmed")) << r.out;
}

TEST(PlainConnect, AHostThatEndsEndsTheConnectionWithAMessage) {
  ProcessResult r = run_process({kBin, kCom1, "pty:exit 0"}, "connect\nstatus\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "?COM1 line pty:exit 0 was lost: the host program ended")) << r.out;
}

}  // namespace
}  // namespace tolvar::testing

namespace tolvar::testing {
namespace {

// A line that cannot be had gives its message and nothing of CONNECT's.
TEST(PlainConnect, ALineInUseGetsItsMessageAndNoBanner) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  Process first = Process::start({kBin, kCom1, pty.slave()});
  ASSERT_TRUE(first.wait_for("Tolvar-MS>"));
  ProcessResult r = run_process({kBin, kCom1, pty.slave()}, "connect\n");
  const std::string in_use = "?COM1 line " + pty.slave() + " is in use by process ";
  EXPECT_TRUE(has(r.out, "Tolvar-MS>connect\n" + in_use)) << r.out;
  EXPECT_FALSE(has(r.out, "[Connecting")) << r.out;
  EXPECT_EQ(first.finish(), 0);
}

}  // namespace
}  // namespace tolvar::testing
