// The built program on a real terminal, inside tmux.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

// With a line of its own: runs at the same time would otherwise find the
// default line (/dev/ttyS0) held by one another.
const std::string kBin = std::string(TOLVAR_BIN) + " --com1 pty:cat";

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Waits (up to 5 s) for the shell to write the program's exit status.
std::string wait_status(const std::string& path) {
  for (int i = 0; i < 250; ++i) {
    std::string s = slurp(path);
    if (s.find('\n') != std::string::npos) return s;
    usleep(20000);
  }
  return "";
}

class ScreenMode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  }
  TempDir dir;
  std::string script(const std::string& run) {
    // The size line of stty is left out: the tests resize the window.
    std::string stty = "stty -a | tail -n +2 > " + dir.str();
    return stty + "/before; " + run + "; s=$?; " + stty + "/after; echo \"status $s\" > " +
           dir.str() + "/status; sleep 30";
  }
};

TEST_F(ScreenMode, PromptHelpEditingAndExit) {
  Tmux t(script(kBin), 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  std::string first = t.capture();
  EXPECT_EQ(first.substr(0, first.find('\n')), "IBM-PC Tolvar-MS V2.26");
  EXPECT_NE(first.find("Type ? for help\n\nTolvar-MS>"), std::string::npos);

  t.send_keys({"?"});
  ASSERT_TRUE(t.wait_for("STATUS          TAKE\nTolvar-MS>"));
  t.send_keys({"sho", "C-c"});
  ASSERT_TRUE(t.wait_for("Tolvar-MS>sho^C\nTolvar-MS>"));
  t.send_keys({"set baud 12", "C-w"});
  ASSERT_TRUE(t.wait_for("Tolvar-MS>set baud\n"));
  t.send_keys({"C-u", "exit foo", "Enter"});
  ASSERT_TRUE(t.wait_for("Tolvar-MS>exit foo\n?Not confirmed\nTolvar-MS>"));
  t.send_keys({"s", "Enter"});
  ASSERT_TRUE(t.wait_for("Tolvar-MS>s\n?Invalid command\nTolvar-MS>"));
  t.send_keys({"BSpace", "exit", "Enter"});
  EXPECT_EQ(wait_status(dir.str() + "/status"), "status 0\n");
  EXPECT_EQ(slurp(dir.str() + "/before"), slurp(dir.str() + "/after"));
}

TEST_F(ScreenMode, KeysArriveWithTheirPcKeyCodes) {
  Tmux t(kBin + " --com1 pty:cat", 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  struct {
    const char* key;  // as tmux names it
    int code;         // shift bits x 256 + PC scan code
  } cases[] = {
      {"F1", 59},       {"S-F1", 571}, {"C-F3", 1085}, {"M-F10", 2116},   {"F10", 68},
      {"Home", 71},     {"PPage", 73}, {"NPage", 81},  {"C-PPage", 1156}, {"C-NPage", 1142},
      {"C-Left", 1139}, {"S-Up", 584}, {"M-Up", 2120}, {"KP+", 78},       {"BSpace", 14},
      {"Enter", 28},    {"M-a", 2078}, {"a", 30},      {"A", 542},        {"C-a", 1054},
      {"C-h", 1059},  // Ctrl-H is the H key with Ctrl, not Backspace
  };
  for (const auto& c : cases) {
    t.send_keys({"C-l", "show key", "Enter"});
    // The cleared screen with the question alone, so no earlier answer is read.
    bool asked = false;
    for (int i = 0; i < 250 && !asked; ++i) {
      std::string screen = t.capture();
      asked = screen.rfind("\nTolvar-MS>show key\nPress key:\n", 0) == 0 &&
              screen.find("Scan code") == std::string::npos;
      if (!asked) usleep(20000);
    }
    ASSERT_TRUE(asked) << c.key << "\n" << t.capture();
    t.send_keys({c.key});
    std::string want = "Scan code: " + std::to_string(c.code) + "\n";
    EXPECT_TRUE(t.wait_for(want)) << c.key << " should give " << c.code << "\n" << t.capture();
  }
}

TEST_F(ScreenMode, SmallTerminalGetsANoticeAndResizeRedraws) {
  Tmux t(script(kBin), 60, 20);
  ASSERT_TRUE(t.wait_for("needs a terminal of at least 80 columns and 24 lin"));
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for("IBM-PC Tolvar-MS V2.26"));
  t.send_keys({"exit", "Enter"});
  EXPECT_EQ(wait_status(dir.str() + "/status"), "status 0\n");
  EXPECT_EQ(slurp(dir.str() + "/before"), slurp(dir.str() + "/after"));
}

// A terminal of 80 x 24: the prompt and the help at the bottom, the host's
// 24 lines whole with the mode line off until keypad + asks for it (then
// it covers the last host line), the escape commands' help and the prompt
// again after the connection.
TEST_F(ScreenMode, ATerminalOf80By24) {
  dir.write("host.sh",
            "printf '\\033E'; for i in $(seq -w 1 23); do printf 'line%s\\r\\n' $i; done\n"
            "printf line24; exec cat >/dev/null\n");
  Tmux t(std::string(TOLVAR_BIN) + " --com1 'pty:sh " + dir.str() + "/host.sh'", 80, 24, false);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  EXPECT_EQ(t.capture().rfind("IBM-PC Tolvar-MS V2.26\nType ? for help\n\nTolvar-MS>", 0), 0u)
      << t.capture();
  // Help scrolls the screen: the prompt stays in sight on the last line.
  t.send_keys({"?"});
  ASSERT_TRUE(t.wait_for("STATUS          TAKE\nTolvar-MS>")) << t.capture();
  // SET's 24 parameters and the prompt need 25 rows: in 24 they come in
  // two columns, the first one too.
  t.send_keys({"C-u", "set ?"});
  ASSERT_TRUE(t.wait_for("\nTolvar-MS>set ")) << t.capture();
  EXPECT_NE(t.capture().find("\nBAUD rate"), std::string::npos) << t.capture();
  EXPECT_NE(t.capture().find("WARNING"), std::string::npos) << t.capture();
  t.send_keys({"C-u", "connect", "Enter"});
  std::string lines;
  for (int i = 1; i <= 24; ++i) lines += (i < 10 ? "line0" : "line") + std::to_string(i) + "\n";
  ASSERT_TRUE(t.wait_for(lines)) << t.capture();
  EXPECT_EQ(t.capture(), lines) << "no mode line";
  t.send_keys({"KP+"});
  ASSERT_TRUE(t.wait_for("line23\nEsc chr: ^], Port: 1")) << t.capture();
  // The status and its question fit, the first row too.
  t.send_keys({"C-]", "s"});
  ASSERT_TRUE(t.wait_for("Type space to continue")) << t.capture();
  EXPECT_EQ(t.capture().rfind(" HEATH-19 emulation On", 0), 0u) << t.capture();
  t.send_keys({"Space", "C-]", "?"});
  ASSERT_TRUE(t.wait_for("Typing the escape character will send it to the host")) << t.capture();
  EXPECT_NE(t.capture().find(" ?  This message"), std::string::npos) << t.capture();
  EXPECT_TRUE(t.wait_for("Command>")) << t.capture();
  t.send_keys({"c"});
  ASSERT_TRUE(t.wait_for("\nTolvar-MS>")) << t.capture();
  EXPECT_EQ(t.cursor().first, 23);
  t.send_keys({"exit", "Enter"});
}

TEST_F(ScreenMode, TerminationBySignalRestoresTheTerminal) {
  Tmux t(script("sh -c 'echo $$ > " + dir.str() + "/pid; exec " + kBin + "'"), 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  pid_t pid = std::stoi(slurp(dir.str() + "/pid"));
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_status(dir.str() + "/status"), "status 143\n");
  EXPECT_EQ(slurp(dir.str() + "/before"), slurp(dir.str() + "/after"));
}

// The bytes of a text as tmux send-keys -H takes them.
std::vector<std::string> hex_keys(const std::string& bytes) {
  std::vector<std::string> keys = {"-H"};
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    keys.push_back(buf);
  }
  return keys;
}

// Whatever the terminal description knows of the keypad, its sequences are
// the keypad's keys, and a sequence the program does not know types nothing.
TEST_F(ScreenMode, KeypadAndUnknownSequencesUnderEveryTerminalType) {
  for (const char* term : {"tmux-256color", "screen", "xterm-256color", "linux"}) {
    Tmux t("env TERM=" + std::string(term) + " " + kBin, 80, 25);
    ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << term;
    // Keypad 1, 5, 7, 0 (application mode), an unknown SS3 and CSI, a
    // keypad key with Ctrl (no character), bracketed paste's marker.
    t.send_keys(hex_keys("\033Oq\033Ou\033Ow\033Op\033OX\033[99z\033[1;5q\033[200~"));
    t.send_keys({"-l", "x"});
    EXPECT_TRUE(t.wait_for("Tolvar-MS>1570x\n")) << term << "\n" << t.capture();
    // The keypad's + by its key code, and the keypad from tmux itself.
    t.send_keys({"C-u", "show key", "Enter"});
    ASSERT_TRUE(t.wait_for("Press key:")) << term;
    t.send_keys(hex_keys("\033Ok"));
    EXPECT_TRUE(t.wait_for("Scan code: 78\n")) << term << "\n" << t.capture();
    t.send_keys({"C-l", "KP1", "KP7", "KP0"});
    EXPECT_TRUE(t.wait_for("Tolvar-MS>170")) << term << "\n" << t.capture();
    // Home and End as tmux and PuTTY send them, whatever the description says.
    for (auto [seq, code] : {std::pair{"\033[1~", "71"}, std::pair{"\033[4~", "79"}}) {
      t.send_keys({"C-u", "C-l", "show key", "Enter"});
      ASSERT_TRUE(t.wait_for("Press key:")) << term;
      t.send_keys(hex_keys(seq));
      EXPECT_TRUE(t.wait_for(std::string("Scan code: ") + code + "\n"))
          << term << "\n" << t.capture();
    }
  }
}

TEST_F(ScreenMode, TypedCharactersBeyondAsciiAreStoredAndShownAsTheirPcCharacter) {
  Tmux t("env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + kBin, 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  // é is a PC character (82h); € has no form there and is refused.
  t.send_keys({"-l", "define m é€ü"});
  t.send_keys({"Enter", "show macro", "Enter"});
  // Bodies are shown with bit 7 cleared: 82h as \2, 81h as \1 (the
  // Latin-1 codes E9h and FCh would show as i and |).
  EXPECT_TRUE(t.wait_for("Tolvar-MS>define m éü\n")) << t.capture();
  EXPECT_TRUE(t.wait_for(" M = \\2\\1\n")) << t.capture();
}

TEST_F(ScreenMode, TypedCtrlCStopsAMacroThatNeverWaits) {
  Tmux t(kBin, 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  t.send_keys({"define r do r", "Enter", "do r", "Enter"});
  ASSERT_TRUE(t.wait_for("Tolvar-MS>do r\n"));
  t.send_keys({"C-c"});
  EXPECT_TRUE(t.wait_for("Tolvar-MS>do r\n?Command file or macro interrupted\nTolvar-MS>\n"))
      << t.capture();
  // A wrapped line rubbed out: nothing stale stays on the first row.
  t.send_keys({"-l", "define m " + std::string(75, 'a')});
  t.send_keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace",
               "BSpace", "BSpace", "X", "Y"});
  EXPECT_TRUE(t.wait_for("Tolvar-MS>define m " + std::string(61, 'a') + "\n" + std::string(4, 'a') +
                         "XY\n"))
      << t.capture();
}

}  // namespace
}  // namespace tolvar::testing
