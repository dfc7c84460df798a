// The local commands of the built program: real programs run with the
// terminal handed over, in plain mode on pipes and in screen mode in tmux.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBin = TOLVAR_BIN;

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

std::string slurp(const fs::path& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The program in `dir` with a PATH of its own and a line of its own.
ProcessResult run_in(const TempDir& dir, const std::string& path, const std::string& input,
                     std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + path, "SHELL=/bin/sh",
                                   kBin,           "--com1",       "pty:cat"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return run_process(argv, input, dir.str());
}

TEST(LocalCommands, RunFindsProgramsHereAndAlongPathWithTheirArguments) {
  TempDir here, bin;
  write_script(here.path() / "here.sh", "echo \"here: $*\"; pwd");
  write_script(bin.path() / "along", "echo \"along: $#: $*\"; exit 3");
  write_script(bin.path() / "killed", "kill -TERM $$");
  std::ofstream(here.path() / "plain.txt") << "not a program\n";
  ProcessResult r = run_in(here, bin.str() + ":/usr/bin:/bin",
                           "run here.sh one  two\nrun along a b c\nrun killed\n"
                           "run plain.txt\nrun missing\nrun\nexit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Tolvar-MS>run here.sh one  two\nhere: one two\n" + here.str() + "\n"),
            std::string::npos)
      << r.out;
  // A program's exit status, or a signal ending it, is no failure of RUN.
  EXPECT_NE(r.out.find("run along a b c\nalong: 3: a b c\n\nTolvar-MS>run killed\n\nTolvar-MS>"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("run plain.txt\nUnable to execute program\nTolvar-MS>run missing\n"
                       "Unable to execute program\nTolvar-MS>run\nMust specify program name\n"),
            std::string::npos)
      << r.out;
}

TEST(LocalCommands, ProgramsStartInTheCurrentDrivesDirectory) {
  TempDir here, other;
  ProcessResult r = run_in(here, "/usr/bin:/bin", "set default-disk d:\nrun pwd\nexit\n",
                           {"--drive", "D=" + other.str()});
  EXPECT_NE(r.out.find("run pwd\n" + other.str() + "\n"), std::string::npos) << r.out;
}

TEST(LocalCommands, TakeAndRunFindFilesOnADriveGiven) {
  TempDir here, b;
  std::ofstream(b.path() / "X.CMD") << "run echo took-x\r\n";
  write_script(b.path() / "args.sh", "echo \"args: $*\"");
  ProcessResult r =
      run_in(here, "/usr/bin:/bin", "take b:x.cmd\ntake b:\\x.cmd\nrun b:args.sh 1 2\nexit\n",
             {"--drive", "B=" + b.str()});
  EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Unable to execute program"), std::string::npos) << r.out;
  size_t first = r.out.find("took-x\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("took-x\n", first + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("args: 1 2\n"), std::string::npos) << r.out;
}

TEST(LocalCommands, TheChildReadsStdinAsItWasBeforeTheProgram) {
  // The program reads its own input without blocking; the child must not
  // inherit that (O_NONBLOCK is 04000 in the flags, in octal).
  TempDir here;
  ProcessResult r = run_in(here, "/usr/bin:/bin", "run grep flags /proc/self/fdinfo/0\nexit\n");
  size_t at = r.out.find("flags:");
  ASSERT_NE(at, std::string::npos) << r.out;
  unsigned long flags = std::stoul(r.out.substr(at + 6), nullptr, 8);
  EXPECT_EQ(flags & 04000, 0u) << r.out;
}

TEST(LocalCommands, TheChildDoesNotHoldTheLine) {
  // COM1's line (a pseudo-terminal here) is open from start-up on and
  // stays the program's alone: a child holding it would keep it open and
  // locked after the program ends.
  TempDir here;
  ProcessResult r = run_in(here, "/usr/bin:/bin", "run ls -l /proc/self/fd\nexit\n");
  ASSERT_NE(r.out.find(" 0 -> "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ptmx"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/dev/pts"), std::string::npos) << r.out;
}

TEST(LocalCommands, DirectoryListsWithoutEverRunningTheTypedText) {
  TempDir here;
  std::ofstream(here.path() / "a.txt") << "a";
  std::ofstream(here.path() / "b.doc") << "b";
  ProcessResult r = run_in(here, "/usr/bin:/bin",
                           "directory *.txt\nlocal dir\ndir ;touch pwned1\ndir $(touch pwned2)\n"
                           "dir `touch pwned3` >pwned4\nexit\n");
  size_t first = r.out.find("Tolvar-MS>directory *.txt\n");
  size_t second = r.out.find("Tolvar-MS>local dir\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  std::string pattern_listing = r.out.substr(first, second - first);
  std::string all_listing = r.out.substr(second, r.out.find("Tolvar-MS>", second + 1) - second);
  EXPECT_NE(pattern_listing.find("a.txt"), std::string::npos) << r.out;
  EXPECT_EQ(pattern_listing.find("b.doc"), std::string::npos) << r.out;
  EXPECT_NE(all_listing.find("a.txt"), std::string::npos) << r.out;
  EXPECT_NE(all_listing.find("b.doc"), std::string::npos) << r.out;
  for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"})
    EXPECT_FALSE(fs::exists(here.path() / name)) << name;
}

TEST(LocalCommands, DirectoryOfAnotherDriveMatchesInAnyCase) {
  // The drive's directory holds blanks and glob characters: they are
  // never a pattern.
  TempDir here;
  fs::path docs = here.path() / "my dr[1]";
  fs::create_directory(docs);
  std::ofstream(docs / "c.txt") << "c";
  std::ofstream(docs / "d.doc") << "d";
  std::ofstream(here.path() / "FOO.TXT") << "foo";
  ProcessResult r = run_in(here, "/usr/bin:/bin", "dir d:*.TXT\ndir foo.txt\nexit\n",
                           {"--drive", "D=" + docs.string()});
  EXPECT_NE(r.out.find(docs.string() + "/c.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" FOO.TXT\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("d.doc"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cannot access"), std::string::npos) << r.out;
}

TEST(LocalCommands, SpaceShowsTheFreeSpaceOfTheCurrentDisk) {
  TempDir here;
  ProcessResult r = run_in(here, "/usr/bin:/bin", "space\nspace now\nexit\n");
  EXPECT_NE(r.out.find("Tolvar-MS>space\nFilesystem"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Avail"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("space now\n?Not confirmed"), std::string::npos) << r.out;
}

// Screen mode: the terminal handed to the child and taken back.
class LocalScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  }
  // The program under a shell that records its own pid, the terminal's
  // modes before and after the program, and the program's exit status.
  std::string script() {
    std::string stty = "stty -a | tail -n +2 > " + dir.str();
    return "cd " + dir.str() + "; echo $$ > " + dir.str() + "/pid; " + stty +
           "/before; PS1=in-push-shell\\$ SHELL=/bin/sh PATH=/usr/bin:/bin " + kBin +
           " --com1 pty:cat; s=$?; " + stty + "/after; echo \"status $s\" > " + dir.str() +
           "/status; sleep 30";
  }
  std::string wait_status() {
    for (int i = 0; i < 250; ++i) {
      std::string s = slurp(dir.path() / "status");
      if (s.find('\n') != std::string::npos) return s;
      usleep(20000);
    }
    return "";
  }
  TempDir dir;
};

TEST_F(LocalScreen, PushAndExitBringBackTheScreenWithEverythingAsItWas) {
  Tmux t(script(), 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  t.send_keys({"set baud 1200", "Enter", "status", "Enter"});
  ASSERT_TRUE(t.wait_for("Baud rate is 1200"));
  t.send_keys({"C-l", "push", "Enter"});
  ASSERT_TRUE(t.wait_for("in-push-shell$")) << t.capture();
  // In the shell: its terminal modes are the ones from before the program,
  // and a Ctrl-C there stops only what the shell runs.
  t.send_keys({"stty -a | tail -n +2 > " + dir.str() + "/child; echo in-shell-$((40+2))", "Enter"});
  ASSERT_TRUE(t.wait_for("in-shell-42")) << t.capture();
  t.send_keys({"sleep 30", "Enter"});
  usleep(300000);
  t.send_keys({"C-c"});
  t.send_keys({"echo still-$((6*7))", "Enter"});
  ASSERT_TRUE(t.wait_for("still-42")) << t.capture();
  t.send_keys({"exit", "Enter"});
  // The 25 x 80 screen is drawn again as it was, with the prompt after it.
  ASSERT_TRUE(t.wait_for("Tolvar-MS>push\n\nTolvar-MS>")) << t.capture();
  std::string back = t.capture();
  EXPECT_EQ(back.substr(0, back.find('\n')), "") << back;  // the cleared screen's first row
  EXPECT_EQ(back.find("in-shell"), std::string::npos) << back;
  t.send_keys({"status", "Enter"});
  ASSERT_TRUE(t.wait_for("Baud rate is 1200")) << t.capture();
  t.send_keys({"exit", "Enter"});
  EXPECT_EQ(wait_status(), "status 0\n");
  EXPECT_EQ(slurp(dir.path() / "child"), slurp(dir.path() / "before"));
  EXPECT_EQ(slurp(dir.path() / "after"), slurp(dir.path() / "before"));
}

// A listing or a program's output is printed on the terminal handed over;
// drawing the screen again at once would hide it before it could be read.
TEST_F(LocalScreen, ListingsAndProgramOutputStayUntilAKeyIsPressed) {
  std::ofstream(dir.path() / "listed-file-42") << "x";
  Tmux t(script(), 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  struct {
    const char* command;
    const char* shown;
  } cases[] = {
      {"dir", "listed-file-42"},
      {"space", "Avail"},
      {"run echo ran-program-42", "ran-program-42"},
      {"local run echo ran-again-42", "ran-again-42"},
  };
  for (const auto& c : cases) {
    t.send_bytes(std::string(c.command) + "\r");  // as bytes: tmux takes "space" for a key name
    ASSERT_TRUE(t.wait_for("Press any key to continue")) << c.command << "\n" << t.capture();
    std::string shown = t.capture();
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    // Each starts on a cleared terminal, not over the one before or after
    // its "Press any key".
    EXPECT_EQ(shown.find("Press any key"), shown.rfind("Press any key")) << shown;
    if (c.shown != cases[0].shown) {
      EXPECT_EQ(shown.find("listed-file-42"), std::string::npos) << shown;
    }
    usleep(300000);
    EXPECT_EQ(t.capture().find("Tolvar-MS>"), std::string::npos) << t.capture();
    t.send_keys({"Down"});  // a key of several bytes is one key
    ASSERT_TRUE(t.wait_for(std::string("Tolvar-MS>") + c.command + "\n\nTolvar-MS>"))
        << t.capture();
    t.send_keys({"C-l"});
  }
  t.send_keys({"status", "Enter"});
  ASSERT_TRUE(t.wait_for("Baud rate is 9600")) << t.capture();
  t.send_keys({"exit", "Enter"});
  EXPECT_EQ(wait_status(), "status 0\n");
  EXPECT_EQ(slurp(dir.path() / "after"), slurp(dir.path() / "before"));
}

TEST_F(LocalScreen, TerminationWhileAShellRunsEndsBothAndRestoresTheTerminal) {
  Tmux t(script(), 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  t.send_keys({"push", "Enter"});
  ASSERT_TRUE(t.wait_for("in-push-shell$")) << t.capture();
  // The program is the child of the shell that wrote the pid file.
  std::string pid = slurp(dir.path() / "pid");
  ProcessResult r = run_process(
      {"/usr/bin/pkill", "-TERM", "-P", pid.substr(0, pid.find('\n')), "-x", "tolvar-ms"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(wait_status(), "status 143\n");
  EXPECT_EQ(slurp(dir.path() / "after"), slurp(dir.path() / "before"));
}

TEST_F(LocalScreen, CtrlCInARunProgramEndsOnlyThatProgram) {
  write_script(dir.path() / "waiter", "echo waiting-$((40+2)); exec sleep 30");
  Tmux t(script(), 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  // With DEBUG ON a Ctrl-C that reached the program would end it at once.
  t.send_keys({"set debug on", "Enter", "run waiter", "Enter"});
  ASSERT_TRUE(t.wait_for("waiting-42")) << t.capture();
  t.send_keys({"C-c"});
  // What the program printed stays until a key is pressed.
  ASSERT_TRUE(t.wait_for("Press any key to continue")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Tolvar-MS>run waiter\n\nTolvar-MS>")) << t.capture();
  t.send_keys({"exit", "Enter"});
  EXPECT_EQ(wait_status(), "status 0\n");
  EXPECT_EQ(slurp(dir.path() / "after"), slurp(dir.path() / "before"));
}

}  // namespace
}  // namespace tolvar::testing
