// CONNECT in screen mode on a real terminal (tmux), to a shell on a pty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

const std::string kModeLine =
    "Esc chr: ^], Port: 1, Speed: 9600, Parity: None, Echo: Rem, Type ^]? for Help";

std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  rows.resize(25);
  return rows;
}

class ConnectScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  }
  // Waits (up to 5 s) until the rows satisfy the test.
  bool wait_rows(Tmux& t, const std::function<bool(const std::vector<std::string>&)>& ok) {
    for (int i = 0; i < 250; ++i) {
      if (ok(rows_of(t.capture()))) return true;
      usleep(20000);
    }
    return false;
  }
  TempDir dir;
};

TEST_F(ConnectScreen, TerminalEscapeCommandsSavedScreenModeLineAndRollBack) {
  const std::string host = "pty:cd " + dir.str() + " && PS1='$ ' exec sh";
  Tmux t(std::string(TOLVAR_BIN) + " --com1 \"" + host + "\"", 80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>"));
  t.send_keys({"connect", "Enter"});
  ASSERT_TRUE(t.wait_for("[Connecting to host, type Control-] C to return to PC]"));
  ASSERT_TRUE(wait_rows(t, [](const auto& r) { return r[24] == kModeLine; })) << t.capture();

  // Typing reaches the host; its output shows through the emulator.
  t.send_keys({"echo hello-$((6*7))", "Enter"});
  ASSERT_TRUE(t.wait_for("\nhello-42\n$\n")) << t.capture();

  // ^] ? : the help at the top in reverse video, "Command>" on line 25.
  t.send_keys({"C-]", "?"});
  ASSERT_TRUE(t.wait_for(" ?  This message")) << t.capture();
  EXPECT_TRUE(wait_rows(t, [](const auto& r) { return r[24] == "Command>"; }));
  const std::string with_attrs = t.capture_with_attributes();
  EXPECT_NE(with_attrs.find("\033[7m"), std::string::npos) << with_attrs;
  t.send_keys({"Space"});
  ASSERT_TRUE(wait_rows(t, [](const auto& r) {
    return r[24] == kModeLine && r[1].find("This message") == std::string::npos;
  })) << t.capture();

  // ^] S : the status until a space.
  t.send_keys({"C-]", "s"});
  ASSERT_TRUE(t.wait_for("HEATH-19 emulation")) << t.capture();
  EXPECT_TRUE(wait_rows(t, [](const auto& r) { return r[24] == "Type space to continue"; }));
  t.send_keys({"Space"});
  ASSERT_TRUE(wait_rows(t, [](const auto& r) { return r[24] == kModeLine; })) << t.capture();
  const std::vector<std::string> left = rows_of(t.capture());

  // ^] C : back at the prompt; a second CONNECT shows the screen as it was.
  t.send_keys({"C-]", "c"});
  ASSERT_TRUE(wait_rows(t, [](const auto& r) {
    for (const auto& row : r)
      if (row == "Tolvar-MS>") return true;
    return false;
  })) << t.capture();
  t.send_keys({"connect", "Enter"});
  ASSERT_TRUE(wait_rows(t, [&](const auto& r) { return r == left; })) << t.capture();

  // Keypad + takes the mode line away and brings it back.
  t.send_keys({"KP+"});
  ASSERT_TRUE(wait_rows(t, [](const auto& r) { return r[24].empty(); })) << t.capture();
  t.send_keys({"KP+"});
  ASSERT_TRUE(wait_rows(t, [](const auto& r) { return r[24] == kModeLine; })) << t.capture();

  // PgDn rolls back toward older text, PgUp forward again; the Ctrl forms
  // one line at a time.
  t.send_keys({"clear; seq 1 60", "Enter"});
  ASSERT_TRUE(t.wait_for("\n60\n$\n")) << t.capture();
  const std::vector<std::string> newest = rows_of(t.capture());
  t.send_keys({"NPage"});
  ASSERT_TRUE(wait_rows(t, [&](const auto& r) { return r[0] != newest[0]; })) << t.capture();
  const std::vector<std::string> back = rows_of(t.capture());
  EXPECT_EQ(std::stoi(back[23]) + 1, std::stoi(newest[0])) << t.capture();
  t.send_keys({"C-NPage"});
  ASSERT_TRUE(wait_rows(t, [&](const auto& r) { return r[0] != back[0]; })) << t.capture();
  EXPECT_EQ(std::stoi(rows_of(t.capture())[0]) + 1, std::stoi(back[0]));
  t.send_keys({"C-PPage"});
  ASSERT_TRUE(wait_rows(t, [&](const auto& r) { return r == back; })) << t.capture();
  t.send_keys({"PPage"});
  ASSERT_TRUE(wait_rows(t, [&](const auto& r) { return r == newest; })) << t.capture();

  t.send_keys({"C-]", "c", "exit", "Enter"});
}

}  // namespace
}  // namespace tolvar::testing
