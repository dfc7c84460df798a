// CONNECT to the hosts of today's Linux machines: shells whose line editor
// turns bracketed paste on, a terminal that cannot place the cursor, two
// ports each with a host of its own.
#include <gtest/gtest.h>

#include <sstream>
#include <set>
#include <string>

#include <unistd.h>

#include "tests/support/file_contents.h"
#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

const std::string kBin = TOLVAR_BIN;

// The program in plain mode with the environment's assignments before it.
ProcessResult run_with(const std::string& env, const std::string& args, const std::string& keys) {
  return run_process({"/bin/sh", "-c", env + " exec timeout -s KILL 20 " + kBin + " " + args},
                     keys);
}

// A pty: host's line editor starts with bracketed paste off, the user's
// own settings still read; the shell's prompt comes without the mode's
// sequence (which showed as "04h").
TEST(ConnectHosts, ShellsStartWithBracketedPasteOffAndTheUsersOwnSettings) {
  TempDir home;
  home.write(".inputrc", "set completion-ignore-case on\n");
  TempDir cache;
  const std::string env = "HOME=" + home.str() + " XDG_CACHE_HOME=" + cache.str() + " INPUTRC=";
  ProcessResult r = run_with(
      env, "--com1 'pty:exec bash --norc --noprofile -i' 'connect'", "echo mark-$((6*7))\r");
  EXPECT_EQ(r.out.find("04h"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mark-42"), std::string::npos) << r.out;
  r = run_with("HOME=" + home.str() + " XDG_CACHE_HOME=" + cache.str() + " INPUTRC=",
               "--com1 'pty:bash --norc --noprofile -ic \"bind -v\"' 'connect'", "");
  EXPECT_NE(r.out.find("set enable-bracketed-paste off"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("set completion-ignore-case on"), std::string::npos) << r.out;
}

// The same command on both ports is two hosts.
TEST(ConnectHosts, EachPortHasAHostOfItsOwn) {
  TempDir dir;
  const std::string host = "'pty:echo $$ >> " + dir.str() + "/hosts; exec cat'";
  run_with("", "--com1 " + host + " --com2 " + host, "connect\r\x1d" "cset port 2\rconnect\r");
  std::set<std::string> hosts;
  std::istringstream lines(read_file(dir.str() + "/hosts"));
  for (std::string line; std::getline(lines, line);) hosts.insert(line);
  EXPECT_EQ(hosts.size(), 2u) << read_file(dir.str() + "/hosts");
}

// A terminal that cannot place the cursor gets the plain console.
TEST(ConnectHosts, ADumbTerminalGetsPlainLines) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  Tmux t("env TERM=dumb " + kBin + " --com1 pty:cat", 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  EXPECT_EQ(t.capture().rfind("IBM-PC Tolvar-MS V2.26\nType ? for help\n\nTolvar-MS>", 0), 0u)
      << t.capture();
  t.send_keys({"exit", "Enter"});
}

// On such a terminal the terminal itself echoes each line: a password
// asked for is typed without its echo, and echo comes back afterwards.
TEST(ConnectHosts, ADumbTerminalDoesNotShowAPassword) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  Tmux t("env TERM=dumb " + kBin + " --no-init --com1 pty:cat", 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  t.send_keys({"remote cwd foo", "Enter"});
  ASSERT_TRUE(t.wait_for(" Password:")) << t.capture();
  t.send_keys({"secretpw"});
  t.send_keys({"C-c"});
  // The prompt after the question, before anything more is typed.
  auto prompt_after = [&t] {
    const std::string text = t.capture();
    size_t asked = text.find(" Password:");
    return asked != std::string::npos && text.find("\nTolvar-MS>", asked) != std::string::npos;
  };
  for (int i = 0; i < 100 && !prompt_after(); ++i) usleep(50'000);
  ASSERT_TRUE(prompt_after()) << t.capture();
  t.send_keys({"echoed"});
  ASSERT_TRUE(t.wait_for("\nTolvar-MS>echoed")) << "echo is back at the prompt\n" << t.capture();
  EXPECT_EQ(t.capture().find("secretpw"), std::string::npos) << t.capture();
  t.send_keys({"C-u", "exit", "Enter"});
}

// A pty: host is told the Heath-19 terminal and an ASCII character type
// while the emulator is on, the user's own terminal and locale when it is
// off (set before the host starts: it starts when the line is first used).
TEST(ConnectHosts, AHostIsToldTheTerminalItsBytesGoTo) {
  const std::string host = "'pty:echo \"term=$TERM ctype=${LC_CTYPE-unset}\"; exec cat'";
  const std::string env = "TERM=xterm-256color LANG=C.UTF-8 LC_CTYPE=C.UTF-8 LC_ALL=";
  ProcessResult on = run_with(env, "--com1 " + host + " connect", "");
  EXPECT_NE(on.out.find("term=h19-tolvar ctype=C\n"), std::string::npos) << on.out;
  ProcessResult off = run_with(env, "--com1 " + host + " 'set heath19-emulation off, connect'", "");
  EXPECT_NE(off.out.find("term=xterm-256color ctype=C.UTF-8\n"), std::string::npos) << off.out;
}

// With the emulator off the user's terminal draws what the host sends:
// colours and UTF-8 as they are; the screen comes back at the prompt.
TEST(ConnectHosts, WithoutTheEmulatorTheTerminalShowsTheHostsColoursAndUtf8) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.write("host.sh", "printf '\\033[1;31mred\\033[0m \\033[42mgreen\\033[0m caf\\303\\251\\r\\n'\n"
                       "exec cat >/dev/null\n");
  Tmux t("env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + kBin + " --com1 'pty:sh " + dir.str() +
             "/host.sh'",
         80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  t.send_keys({"set heath19-emulation off", "Enter", "connect", "Enter"});
  ASSERT_TRUE(t.wait_for("red green caf\u00e9")) << t.capture();
  const std::string shown = t.capture_with_attributes();
  EXPECT_NE(shown.find("\033[1m\033[31mred"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\033[42mgreen"), std::string::npos) << shown;
  t.send_keys({"C-]", "c"});
  ASSERT_TRUE(t.wait_for("\nTolvar-MS>")) << t.capture();
  EXPECT_EQ(t.capture().find("red green"), std::string::npos) << "the screen drawn again";
  EXPECT_EQ(t.capture_with_attributes().find("\033[31m"), std::string::npos);
  t.send_keys({"exit", "Enter"});
}

}  // namespace
}  // namespace tolvar::testing
