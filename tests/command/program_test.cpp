/*
 * Checks the command loop from start-up to exit: banner, help, Ctrl-C, break and the values taken
 * from the environment. Most tests hand keys to Session::run and search the output. Those that
 * must look between steps call start_up first and then run_one_command themselves, with the keys
 * queued on the test console beforehand.
 */
#include <gtest/gtest.h>

#include "tests/support/session.h"

namespace tolvar::testing {
namespace {

TEST(Program, StartsWithTheBannerAndThePrompt) {
  Session s;
  EXPECT_EQ(s.run(""), 0);
  EXPECT_EQ(s.console().screen().row_trimmed(0), "IBM-PC Tolvar-MS V2.26");
  EXPECT_EQ(s.plain(), "IBM-PC Tolvar-MS V2.26\nType ? for help\n\nTolvar-MS>\n");
}

TEST(Program, HelpAndQuestionMarkShowTheSameSevenRows) {
  Session s;
  // The "?" needs no carriage return; it shows the help at once.
  s.run("help\r?");
  std::string out = s.output();
  std::string help = kTopLevelHelp;
  size_t first = out.find(help);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("Tolvar-MS>?" + help + "\r\nTolvar-MS>", first + 1), std::string::npos) << out;
  EXPECT_EQ(help.find("\tC\t"), std::string::npos);
  // The prompt follows the help on a line of its own.
  const Screen& scr = s.console().screen();
  // Starts one row above the bottom so that row + 1, where the prompt is expected, is still on the
  // screen.
  int row = Screen::kRows - 2;
  while (row > 0 && scr.row_trimmed(row).rfind("SPACE", 0) != 0) --row;
  EXPECT_EQ(scr.row_trimmed(row), "SPACE           STATUS          TAKE");
  EXPECT_EQ(scr.row_trimmed(row + 1), "Tolvar-MS>");
}

TEST(Program, ExitWithExtraWordsIsNotConfirmed) {
  Session s;
  s.run("EXIT FOO\rstatus\r");
  EXPECT_FALSE(s.program.exit_requested());
  EXPECT_NE(s.output().find("EXIT FOO\r\r\n?Not confirmed"), std::string::npos) << s.output();
}

TEST(Program, ExitInAnyCaseEndsTheLoop) {
  // Besides letter case, this covers QUIT and the abbreviation "ex".
  for (const char* word : {"exit\r", "Exit\r", "EXIT\r", "quit\r", "ex\r"}) {
    Session s;
    s.platform.test_console().type(word);
    s.platform.test_console().type("help\r");
    s.program.start_up();
    EXPECT_FALSE(s.program.run_one_command()) << word;
    EXPECT_TRUE(s.console().key_waiting()) << word;  // help was never read
  }
}

TEST(Program, CtrlCAtThePromptShowsCaretCAndANewPrompt) {
  Session s;
  s.run("set\x03");
  EXPECT_NE(s.output().find("Tolvar-MS>set^C\r\nTolvar-MS>"), std::string::npos) << s.output();
  // Ctrl-C drops the half-typed line instead of having it parsed and refused.
  EXPECT_EQ(s.output().find("Not confirmed"), std::string::npos);
}

TEST(Program, CtrlCWithDebugOnEndsTheProgram) {
  Session s;
  s.program.settings().debug = true;
  s.platform.test_console().type("set\x03");
  s.program.start_up();
  // The test platform reports termination by throwing, so the end of the program can be observed
  // without ending the test run.
  EXPECT_THROW(s.program.run_one_command(), TestPlatform::Terminated);
}

TEST(Program, BreakSetsTheInterruptFlagAndAbortState) {
  Session s;
  s.program.start_up();
  s.platform.send_break();
  EXPECT_EQ(s.program.transfer().interrupt_flag, 'C');
  EXPECT_EQ(s.program.transfer().protocol_state, 'A');
}

TEST(Program, PathAndShellAreKeptWithinTheirBounds) {
  Session s;
  std::string entry(30, 'd');
  // Each entry is 31 characters with its slash, so four entries and three colons make 127. The
  // value kept has three whole entries, 3 * 31 + 2 = 95: the list is cut between entries, not
  // inside one.
  std::string path = "/" + entry + ":/" + entry + ":/" + entry + ":/" + entry;  // 127 characters
  s.platform.set_env("PATH", path);
  s.platform.set_env("SHELL", "/" + std::string(60, 's'));
  s.program.start_up();
  EXPECT_EQ(s.program.path_value(), "/" + entry + ":/" + entry + ":/" + entry);
  EXPECT_LT(s.program.path_value().size(), Program::kPathSize);
  // The 61-character SHELL is not shortened, as a cut path would name another file; /bin/sh takes
  // its place.
  EXPECT_EQ(s.program.comspec_value(), "/bin/sh");
  Session t;
  t.platform.set_env("SHELL", "/bin/bash");
  t.program.start_up();
  EXPECT_EQ(t.program.comspec_value(), "/bin/bash");
}

// The description's 27, HANGUP, and H for HELP ahead of it.
TEST(Program, TopLevelTableIsSortedWithTwentyNineEntries) {
  EXPECT_EQ(top_level_table().size(), 29u);
  EXPECT_TRUE(top_level_table().sorted());
}

}  // namespace
}  // namespace tolvar::testing
