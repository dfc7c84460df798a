// CONNECT in screen mode when things go wrong: the program is ended by a
// signal, interrupted, the host program ends, the line goes away. Each time
// the terminal is given back as it was and the session log ends in its
// Control-Z.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/file_contents.h"
#include "tests/support/process.h"
#include "tests/support/relay_pair.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

class ConnectFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  }
  // The program run with `line` as COM1 in the temporary directory, under a
  // shell that notes its pid, the terminal's settings before and after,
  // and its exit status.
  std::string script(const std::string& line) {
    const std::string d = dir.str();
    const std::string stty = "stty -a | tail -n +2 > " + d;
    return "cd " + d + "; " + stty + "/before; sh -c 'echo $$ > " + d + "/pid; exec " + TOLVAR_BIN +
           " --com1 \"" + line + "\"'; s=$?; " + stty + "/after; echo \"status $s\" > " + d +
           "/status; sleep 30";
  }
  // Up to 5 s for the exit status the script writes.
  std::string wait_status() {
    for (int i = 0; i < 250; ++i) {
      std::string s = read_file(dir.str() + "/status");
      if (s.find('\n') != std::string::npos) return s;
      usleep(20000);
    }
    return "";
  }
  pid_t pid() { return std::stoi(read_file(dir.str() + "/pid")); }
  std::string log() { return read_file(dir.str() + "/SESSION.LOG"); }
  // LOG, CONNECT, and a word typed to the host that the log holds.
  void connect_logging(Tmux& t, const std::string& word) {
    ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
    t.send_keys({"log session.log", "Enter", "connect", "Enter"});
    ASSERT_TRUE(t.wait_for("[Connecting to host"));
    t.send_keys({word, "Enter"});
    ASSERT_TRUE(t.wait_for(word + "\n" + word)) << t.capture();  // the tty's echo, then cat's
  }
  void expect_restored() {
    EXPECT_EQ(read_file(dir.str() + "/before"), read_file(dir.str() + "/after"));
  }
  TempDir dir;
};

// The signals that end the program: the log gets its last partial record
// and the Control-Z; the exit status is 128 + the signal.
TEST_F(ConnectFaults, TerminationDuringConnectClosesTheLogAndRestoresTheTerminal) {
  for (auto [sig, status] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    std::remove((dir.str() + "/status").c_str());
    Tmux t(script("pty:cat"), 80, 25);
    connect_logging(t, "word" + std::to_string(sig));
    kill(pid(), sig);
    EXPECT_EQ(wait_status(), "status " + std::to_string(status) + "\n") << sig;
    expect_restored();
    const std::string got = log();
    ASSERT_FALSE(got.empty()) << sig;
    EXPECT_EQ(got.back(), '\x1A') << sig;
    EXPECT_NE(got.find("word" + std::to_string(sig)), std::string::npos) << got;
  }
}

// SIGINT from outside ends the connection only; EXIT then closes the log.
TEST_F(ConnectFaults, InterruptDuringConnectReturnsToThePrompt) {
  Tmux t(script("pty:cat"), 80, 25);
  connect_logging(t, "interrupted");
  kill(pid(), SIGINT);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  t.send_keys({"exit", "Enter"});
  EXPECT_EQ(wait_status(), "status 0\n");
  expect_restored();
  EXPECT_EQ(log().back(), '\x1A');
}

// A host program that exits, and a line whose far end goes away: the
// connection ends with the line's message, the prompt comes back.
TEST_F(ConnectFaults, AHostThatEndsEndsTheConnectionALineThatGoesAwayIsWaitedFor) {
  {
    Tmux t(script("pty:head -n 1"), 80, 25);
    ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
    t.send_keys({"connect", "Enter"});
    ASSERT_TRUE(t.wait_for("[Connecting to host"));
    t.send_keys({"last-line", "Enter"});
    ASSERT_TRUE(
        t.wait_for("last-line\nlast-line\n\n?COM1 line pty:head -n 1 was lost: the host "
                   "program ended\nTolvar-MS>"))
        << t.capture();
    ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
    t.send_keys({"exit", "Enter"});
    EXPECT_EQ(wait_status(), "status 0\n");
    expect_restored();
  }
  std::remove((dir.str() + "/status").c_str());
  {
    LineRelay relay;
    ASSERT_TRUE(relay.started()) << relay.error();
    Tmux t(script(relay.a()), 80, 25);
    ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
    t.send_keys({"connect", "Enter"});
    ASSERT_TRUE(t.wait_for("[Connecting to host"));
    kill(relay.pid(), SIGKILL);  // the far end vanishes without a word
    ASSERT_TRUE(t.wait_for("?COM1 line " + relay.a() + " was lost")) << t.capture();
    // A device line is waited for (it may be plugged in again) until C.
    ASSERT_TRUE(t.wait_for("Disconnected, Port: 1")) << t.capture();
    t.send_keys({"C-]", "c"});
    ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
    t.send_keys({"exit", "Enter"});
    EXPECT_EQ(wait_status(), "status 0\n");
    expect_restored();
  }
}

// The signals that end the program leave nothing in the temporary
// directory: the hosts' terminal description is kept in the cache
// directory, where the next run finds it without compiling it again.
TEST_F(ConnectFaults, TerminationLeavesNoTerminalDescriptionBehind) {
  namespace fs = std::filesystem;
  const fs::path tmp = dir.path() / "tmp", cache = dir.path() / "cache";
  fs::create_directory(tmp);
  ino_t entry = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    std::remove((dir.str() + "/status").c_str());
    Tmux t("export TMPDIR=" + tmp.string() + " XDG_CACHE_HOME=" + cache.string() + "; " +
               script("pty:cat"),
           80, 25);
    ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
    t.send_keys({"connect", "Enter"});
    ASSERT_TRUE(t.wait_for("[Connecting to host"));
    t.send_keys({"word", "Enter"});
    ASSERT_TRUE(t.wait_for("word\nword")) << t.capture();
    kill(pid(), sig);
    EXPECT_EQ(wait_status(), "status " + std::to_string(128 + sig) + "\n") << sig;
    EXPECT_TRUE(fs::is_empty(tmp)) << sig;
    const fs::path store = cache / "tolvar-ms";
    ASSERT_TRUE(fs::is_directory(store)) << sig;
    ino_t now = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(store)) {
      struct stat st {};
      if (::stat((e.path() / "h19-tolvar.ti").c_str(), &st) == 0) now = st.st_ino;
    }
    ASSERT_NE(now, 0u) << sig;
    if (entry != 0) EXPECT_EQ(now, entry) << sig;  // found again, not made anew
    entry = now;
  }
}

}  // namespace
}  // namespace tolvar::testing
