#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/session.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

class TakeTest : public ::testing::Test {
 protected:
  fs::path c() { return s.platform.drive_c(); }
  std::string run(const std::string& typed) {
    s.run(typed);
    return s.output();
  }
  static size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
  }
  Session s;
};

// What CONNECT writes first; the take files here run it as "c".
const std::string kConnectMsg = "[Connecting to host, type Control-] C to return to PC]";
// What "send foo" (or any SEND of a file that is not there) shows.
const std::string kSendMsg = "?Unable to find file";

TEST_F(TakeTest, LastLineWithoutCrStillRuns) {
  write_file(c() / "x.cmd", "c\r\nsend foo");
  std::string out = run("take x.cmd\r");
  EXPECT_EQ(count(out, kConnectMsg), 1u);
  EXPECT_EQ(count(out, kSendMsg), 1u);
  EXPECT_LT(out.find(kConnectMsg), out.find(kSendMsg));
}

TEST_F(TakeTest, CtrlZEndsTheFile) {
  write_file(c() / "x.cmd", "c\r\n\x1Asend foo\r\n");
  std::string out = run("take x.cmd\r");
  EXPECT_EQ(count(out, kConnectMsg), 1u);
  EXPECT_EQ(count(out, kSendMsg), 0u);
}

TEST_F(TakeTest, CommentsDoNothing) {
  write_file(c() / "x.cmd", ";send foo\nc ; and a comment\n  ; indented comment\n");
  std::string out = run("take x.cmd\r");
  EXPECT_EQ(count(out, kConnectMsg), 1u);
  EXPECT_EQ(count(out, kSendMsg), 0u);
  EXPECT_EQ(count(out, "\r\n?"), 0u) << out;
}

TEST_F(TakeTest, AFailingCommandIsReportedAndTheFileGoesOn) {
  write_file(c() / "x.cmd", "exit foo\r\nc\r\n");
  std::string out = run("take x.cmd\r");
  size_t failed = out.find("\r\n?Not confirmed");
  ASSERT_NE(failed, std::string::npos) << out;
  EXPECT_GT(out.find(kConnectMsg), failed);
  EXPECT_FALSE(s.program.exit_requested());
}

TEST_F(TakeTest, CommandsAreShownOnlyWithTakeEcho) {
  write_file(c() / "x.cmd", "c\r\n");
  std::string quiet = run("take x.cmd\r");
  EXPECT_EQ(quiet.find("Tolvar-MS>c"), std::string::npos) << quiet;

  // Each command after its prompt, whether lines end in CR LF or LF.
  for (const char* file : {"c\r\nsend foo\r\n", "c\nsend foo\n"}) {
    Session loud;
    loud.program.settings().take_echo = true;
    write_file(fs::path(loud.platform.drive_c()) / "x.cmd", file);
    loud.run("take x.cmd\r");
    size_t shown = loud.output().find("Tolvar-MS>c\r");
    ASSERT_NE(shown, std::string::npos) << loud.output();
    EXPECT_GT(loud.output().find(kConnectMsg), shown);
    std::string plain = loud.plain();
    EXPECT_NE(plain.find("\nTolvar-MS>send foo\n"), std::string::npos) << plain;
  }
}

// With TAKE-ECHO ON each command shows after a prompt of its own and each
// message on a line of its own: on the screen as in plain text, whatever
// ends the file's lines, after errors, blank lines and comments.
TEST(TakeEcho, EachCommandAndMessageHasALineOfItsOwn) {
  const std::string expected =
      "Tolvar-MS>set send timeout 200\n"
      "Illegal timeout value\n"
      "Tolvar-MS> comment\n"
      "Tolvar-MS>bogus\n"
      "?Invalid command\n"
      "Tolvar-MS>\n"
      "Tolvar-MS>status x\n"
      "?Not confirmed\n"
      "Tolvar-MS>set bell off\n"
      "Tolvar-MS>\n";
  for (const std::string eol : {"\r\n", "\n"}) {
    Session t;
    t.program.settings().take_echo = true;
    std::string file;
    for (const char* line :
         {"set send timeout 200", "; comment", "bogus", "", "status x", "set bell off"})
      file += line + eol;
    write_file(fs::path(t.platform.drive_c()) / "x.cmd", file);
    t.run("take x.cmd\r");
    std::string plain = t.plain();
    EXPECT_NE(plain.find("take x.cmd\n\n" + expected), std::string::npos)
        << (eol.size() == 1 ? "LF\n" : "CR LF\n") << plain;
    std::string screen;
    for (int row = 0; row < 25; ++row) screen += t.console().screen().row_trimmed(row) + "\n";
    EXPECT_NE(screen.find("take x.cmd\n\n" + expected), std::string::npos)
        << (eol.size() == 1 ? "LF\n" : "CR LF\n") << screen;
  }
}

TEST_F(TakeTest, FiveNestedFilesWorkAndTheSixthIsRefused) {
  for (int i = 1; i <= 5; ++i)
    write_file(c() / ("f" + std::to_string(i) + ".cmd"),
               "take f" + std::to_string(i + 1) + ".cmd\r\n");
  write_file(c() / "f6.cmd", "c\r\n");
  std::string out = run("take f1.cmd\r");
  EXPECT_NE(out.find("\r\nPassed maximum nesting level for TAKE command\r\n?Not confirmed"),
            std::string::npos)
      << out;
  EXPECT_EQ(count(out, kConnectMsg), 0u);
}

TEST_F(TakeTest, BlanksAroundTheNameAreNotPartOfIt) {
  write_file(c() / "x.cmd", "c\r\n");
  std::string out = run("take   x.cmd  ; the setup\r");
  EXPECT_EQ(count(out, kConnectMsg), 1u) << out;
}

TEST_F(TakeTest, AMissingFileIsNotFound) {
  std::string out = run("take nothere.cmd\r");
  EXPECT_NE(out.find("\r\nTake file not found\r\n?Not confirmed"), std::string::npos) << out;
}

TEST(PathSearchTest, PathThenTheCurrentDriveExactNameFirstThenAnyCase) {
  TempDir d1, d2, cur;
  Drives drives(cur.str());
  linux_pc::LinuxFileSystem files(drives, "");
  write_file(d2.path() / "X.CMD", "2");
  write_file(cur.path() / "X.CMD", "cur");
  std::string path = d1.str() + ":" + d2.str();
  EXPECT_EQ(path_search(files, "X.CMD", path), d2.str() + "/X.CMD");
  fs::remove(d2.path() / "X.CMD");
  // Then the name itself, in the current drive's directory (not the process's).
  EXPECT_EQ(path_search(files, "X.CMD", path), cur.str() + "/X.CMD");
  // A name with a directory is looked for only there.
  EXPECT_EQ(path_search(files, d1.str() + "/X.CMD", path), "");
  write_file(d1.path() / "X.CMD", "1");
  EXPECT_EQ(path_search(files, d1.str() + "/X.CMD", path), d1.str() + "/X.CMD");
  write_file(cur.path() / "sub" / "Y.CMD", "y");
  EXPECT_EQ(path_search(files, "sub/y.cmd", ""), cur.str() + "/sub/Y.CMD");
  // Letter case: the exact name wins; otherwise the first variant in byte order.
  EXPECT_EQ(path_search(files, "x.cmd", path), d1.str() + "/X.CMD");
  write_file(d1.path() / "x.cmd", "lower");
  EXPECT_EQ(path_search(files, "x.cmd", path), d1.str() + "/x.cmd");
  EXPECT_EQ(path_search(files, "x.CMD", path), d1.str() + "/X.CMD");
  // A directory of that name is not the file; relative PATH entries are
  // below the current drive's directory.
  fs::create_directories(d1.path() / "Z.CMD");
  write_file(cur.path() / "rel" / "z.cmd", "z");
  EXPECT_EQ(path_search(files, "Z.CMD", d1.str() + ":rel"), cur.str() + "/rel/z.cmd");
  // An empty PATH means the current drive's directory.
  EXPECT_EQ(path_search(files, "X.CMD", ""), cur.str() + "/X.CMD");
  // Composed names longer than 99 characters are never tried.
  EXPECT_EQ(path_search(files, "X.CMD", "/" + std::string(100, 'd') + ":" + d1.str()),
            d1.str() + "/X.CMD");
  EXPECT_EQ(path_search(files, std::string(120, 'n'), path), "");
  // The current drive's directory is no part of the name: however deep it
  // is, its files are found, with or without the drive.
  fs::path deep = cur.path() / std::string(100, 'd');
  write_file(deep / "X.CMD", "deep");
  Drives deep_drives(deep.string());
  linux_pc::LinuxFileSystem deep_files(deep_drives, "");
  EXPECT_EQ(path_search(deep_files, "X.CMD", ""), deep.string() + "/X.CMD");
  EXPECT_EQ(find_typed_file(deep_files, "c:x.cmd", "").path, deep.string() + "/X.CMD");
}

TEST_F(TakeTest, TakeFindsFilesAlongPath) {
  TempDir d1, d2;
  write_file(d2.path() / "X.CMD", "c\r\n");
  s.platform.set_env("PATH", d1.str() + ":" + d2.str());
  std::string out = run("take X.CMD\r");
  EXPECT_EQ(count(out, kConnectMsg), 1u) << out;
}

TEST_F(TakeTest, InitFileRunsFirstThenTheCommandLineThenExit) {
  write_file(c() / "MSTOLVAR.INI", "send init\r\n");
  ProgramOptions o;
  o.command_tail = "  c, help";
  Session t(o);
  write_file(fs::path(t.platform.drive_c()) / "MSTOLVAR.INI", "send init\r\n");
  t.platform.test_console().type("c\r");  // typed keys are never reached
  t.program.start_up();
  while (t.program.run_one_command()) {
  }
  std::string out = t.output();
  size_t send = out.find(kSendMsg), connect = out.find(kConnectMsg),
         help = out.find("STATUS\t\tTAKE");
  ASSERT_NE(send, std::string::npos) << out;
  EXPECT_LT(send, connect);
  EXPECT_LT(connect, help);
  EXPECT_EQ(count(out, kConnectMsg), 1u);
  EXPECT_TRUE(t.program.exit_requested());
}

TEST_F(TakeTest, CommandLineCommandsRunAfterTheInitFileAndExit) {
  ProgramOptions o;
  o.command_tail = "set baud 1200, status";
  Session t(o);
  write_file(fs::path(t.platform.drive_c()) / "MSTOLVAR.INI", "set prompt Init>\r\nstatus\r\n");
  EXPECT_EQ(t.run(""), 0);
  EXPECT_TRUE(t.program.exit_requested());
  std::string out = t.output();
  size_t first = out.find(" HEATH-19 emulation"), second = out.rfind(" HEATH-19 emulation");
  ASSERT_NE(first, second) << out;
  EXPECT_EQ(out.substr(0, second).find("1200"), std::string::npos);
  EXPECT_NE(out.substr(second).find("1200"), std::string::npos) << out.substr(second);
  EXPECT_EQ(t.program.settings().prompt, "Init>");
}

TEST_F(TakeTest, InitFileInTheHomeDirectory) {
  TempDir home;
  write_file(home.path() / "MSTOLVAR.INI", "c\r\n");
  s.platform.set_env("HOME", home.str());
  EXPECT_EQ(count(run(""), kConnectMsg), 1u);
}

TEST_F(TakeTest, NoInitReadsNoInitFile) {
  TempDir home;
  ProgramOptions o;
  o.no_init = true;
  Session t(o);
  write_file(fs::path(t.platform.drive_c()) / "MSTOLVAR.INI", "c\r\n");
  write_file(home.path() / "mstolvar.ini", "c\r\n");
  t.platform.set_env("HOME", home.str());
  t.platform.set_env("PATH", home.str());
  t.run("send foo\r");
  EXPECT_EQ(count(t.output(), kConnectMsg), 0u) << t.output();
  EXPECT_EQ(count(t.output(), kSendMsg), 1u) << t.output();
}

TEST_F(TakeTest, FilesAreFoundInAnyLetterCase) {
  // CONNECT last: it takes what is typed after it as keys for the host.
  write_file(c() / "mstolvar.ini", "send foo\r\n");
  write_file(c() / "X.CMD", "c\r\n");
  std::string out = run("take x.cmd\r");
  EXPECT_EQ(count(out, kConnectMsg), 1u) << out;
  EXPECT_EQ(count(out, kSendMsg), 1u) << out;
}

TEST_F(TakeTest, AFifoOrDirectoryIsRefusedByNameAndNothingHangs) {
  // A FIFO with no writer would block in open for ever.
  ASSERT_EQ(mkfifo((c() / "MSTOLVAR.INI").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((c() / "P.CMD").c_str(), 0600), 0);
  std::string out = run("take p.cmd\rc\r");
  std::string dir = s.platform.drive_c();
  EXPECT_NE(out.find("\r\n?Cannot read command file " + dir + "/MSTOLVAR.INI: not a regular file"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\r\n?Cannot read command file " + dir + "/P.CMD: not a regular file"),
            std::string::npos)
      << out;
  EXPECT_EQ(count(out, kConnectMsg), 1u) << "the program goes on";
}

TEST(TakeDrives, AFileIsLookedForOnTheDefaultDiskAndTheWorkingDirectoryStays) {
  TempDir b;
  write_file(b.path() / "ON-B.CMD", "c\r\n");
  ProgramOptions o;
  o.drives.emplace_back('B', b.str());
  Session t(o);
  fs::path cwd = fs::current_path();
  t.run("take on-b.cmd\rset default-disk b:\rtake on-b.cmd\r");
  std::string out = t.output();
  size_t first = out.find("Take file not found");
  ASSERT_NE(first, std::string::npos) << "not on C: " << out;
  EXPECT_NE(out.find(kConnectMsg, first), std::string::npos) << out;
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(t.platform.drives().default_drive(), 3) << "exit makes the start drive current";
}

// A drive letter names its directory as in DIRECTORY and DELETE, and a
// name with a drive is looked for only there.
TEST(TakeDrives, ANameWithADriveIsLookedForOnlyOnThatDrive) {
  TempDir b, along;
  const std::string long_name = std::string(96, 'L') + ".CMD";  // 100 characters
  struct {
    std::string typed;
    std::string shown;  // the message, or the prompt the file that ran sets
  } cases[] = {
      {"b:x.cmd", "FromB>"},
      {"b:\\x.cmd", "FromB>"},
      {"B:/X.CMD", "FromB>"},
      {"b:sub\\y.cmd", "FromBSub>"},
      {"c:x.cmd", "FromC>"},
      {"c:\\x.cmd", "FromC>"},
      {"x.cmd", "FromPath>"},
      {"z.cmd", "FromPathZ>"},
      {"c:z.cmd", "\r\nTake file not found\r\n?Not confirmed"},
      {"b:", "\r\nTake file not found\r\n?Not confirmed"},
      {"q:x.cmd", "\r\n?Invalid drive specificaton\r\n?Not confirmed"},
      {long_name, "\r\nTake file name is too long (at most 99 characters)\r\n?Not confirmed"},
      {long_name.substr(1), "\r\nTake file not found"},
  };
  for (const auto& c : cases) {
    ProgramOptions o;
    o.drives.emplace_back('B', b.str());
    Session t(o);
    fs::path cdir = t.platform.drive_c();
    write_file(b.path() / "X.CMD", "set prompt FromB>\r\n");
    write_file(b.path() / "sub" / "Y.CMD", "set prompt FromBSub>\r\n");
    write_file(cdir / "X.CMD", "set prompt FromC>\r\n");
    write_file(cdir / long_name, "set prompt FromLong>\r\n");
    write_file(along.path() / "X.CMD", "set prompt FromPath>\r\n");
    write_file(along.path() / "Z.CMD", "set prompt FromPathZ>\r\n");
    t.platform.set_env("PATH", along.str());
    t.run("take " + c.typed + "\r");
    if (c.shown.back() == '>') {
      EXPECT_EQ(t.program.settings().prompt, c.shown) << c.typed;
    } else {
      EXPECT_NE(t.output().find(c.shown), std::string::npos) << c.typed << "\n" << t.output();
      EXPECT_EQ(t.program.settings().prompt, "Tolvar-MS>") << c.typed;
    }
  }
}

TEST_F(TakeTest, TooLongACommandLineIsRefusedWhole) {
  ProgramOptions o;
  o.command_tail = "c," + std::string(130, ' ') + "send x";
  Session t(o);
  t.run("");
  EXPECT_NE(t.output().find("too long"), std::string::npos);
  EXPECT_EQ(count(t.output(), kConnectMsg), 0u);
}

TEST(TakeStackTest, AFileThatShrinksEndsWithoutStaleCharacters) {
  TempDir d;
  std::string p = d.write("x.cmd", std::string(300, 'a')).string();
  TestConsole con;
  Settings settings;
  TakeStack stack(con, settings);
  Drives drives(d.str());
  linux_pc::LinuxFileSystem files(drives, "");
  Opened<ReadFile> f = files.open_read(p);
  ASSERT_TRUE(f);
  ASSERT_TRUE(stack.push_file(std::move(f.file)));
  fs::resize_file(p, 5);
  std::string got;
  while (stack.active()) got += static_cast<char>(stack.next_char());
  EXPECT_EQ(got, "aaaaa\r");
}

TEST(TakeStackTest, DepthIsSharedAndLimitedToFive) {
  TestConsole con;
  Settings settings;
  TakeStack stack(con, settings);
  const uint8_t text[] = "a";
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(stack.push_text(text, 1));
  EXPECT_FALSE(stack.push_text(text, 1));
  EXPECT_FALSE(stack.push_copied_text(std::string(129, 'x')));
  std::string got;
  while (stack.active()) got += static_cast<char>(stack.next_char());
  EXPECT_EQ(got, "a\ra\ra\ra\ra\r");
}

TEST(TakeStackTest, ALineFeedAloneEndsALine) {
  TestConsole con;
  Settings settings;
  TakeStack stack(con, settings);
  const std::string text = "ab\ncd;x\nef\n";
  stack.push_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string got;
  while (stack.active()) got += static_cast<char>(stack.next_char());
  EXPECT_EQ(got, "ab\rcd\ref\r\r");
  // A blank line is a line of its own, as in a file with CR LF.
  const std::string blank = "ab\n\ncd\r\n\r\n";
  stack.push_text(reinterpret_cast<const uint8_t*>(blank.data()), blank.size());
  got.clear();
  while (stack.active()) got += static_cast<char>(stack.next_char());
  EXPECT_EQ(got, "ab\r\rcd\r\r\r");
}

TEST(TakeStackTest, CrLfEndsOneLineWithOrWithoutTakeEcho) {
  TestConsole con;
  Settings settings;
  TakeStack stack(con, settings);
  const std::string text = "ab\r\ncd;x\r\n";
  auto read_all = [&] {
    stack.push_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::string got;
    while (stack.active()) got += static_cast<char>(stack.next_char());
    return got;
  };
  EXPECT_EQ(read_all(), "ab\rcd\r\r");
  EXPECT_EQ(con.output(), "");
  settings.take_echo = true;
  EXPECT_EQ(read_all(), "ab\rcd\r\r");
  EXPECT_EQ(con.output(), "ab\rcdx\r");
}

// With TAKE-ECHO OFF the keystrokes of a source leave no trace: no
// completion text, no bell, no rub-out or redrawn prompt; only what the
// commands themselves show.
TEST_F(TakeTest, AQuietSourceShowsNothingOfItsKeystrokes) {
  struct {
    const char* name;
    std::string file;  // run by TAKE when not empty
    std::string tail;  // else the program's command line
  } cases[] = {
      {"completions", "set par\033 ev\033\r\nc\r\n", ""},
      {"backspace at a line's start", "\bc\r\n", ""},
      {"editing keys",
       "set bell x\b\x17\x15"
       "c\r\n",
       ""},
      {"ambiguous ESC",
       "s\033\x15"
       "c\r\n",
       ""},
      {"ESC in a text", "", "set prompt ab\033cd>, c"},
  };
  for (const auto& c : cases) {
    Session run(c.tail.empty() ? ProgramOptions{} : [&] {
      ProgramOptions o;
      o.command_tail = c.tail;
      return o;
    }());
    std::string typed;
    if (!c.file.empty()) {
      write_file(fs::path(run.platform.drive_c()) / "x.cmd", c.file);
      typed = "take x.cmd\r";
    }
    run.run(typed);
    std::string out = run.output();
    EXPECT_EQ(out.find('\b'), std::string::npos) << c.name << out;
    EXPECT_EQ(run.console().bells(), 0) << c.name;
    EXPECT_EQ(count(out, kConnectMsg), 1u) << c.name;
    if (!c.file.empty()) {
      // The prompt line of TAKE stands as typed, and nothing was drawn after it.
      size_t at = out.find("Tolvar-MS>take x.cmd\r");
      ASSERT_NE(at, std::string::npos) << c.name;
      EXPECT_EQ(out.substr(at + 21).rfind("\r\n\r\n" + kConnectMsg, 0), 0u) << c.name << out;
    }
  }
}

// Commands from sources never wait; a break (SIGINT) or a typed Ctrl-C
// must still end them, and the keyboard gets the prompt back.
TEST_F(TakeTest, ABreakOrCtrlCAbandonsEverySourceAndThePromptComesBack) {
  const std::string kInterrupted = "\r\n?Command file or macro interrupted";
  struct Case {
    const char* name;
    std::string file;   // x.cmd, when not empty
    std::string typed;  // the keys; the last command, c, comes from the keyboard
    int break_at;       // the look at the signals that SIGINT arrives at (0: none)
  } cases[] = {
      {"macro calling itself", "", "define r do r\rdo r\rc\r", 500},
      {"macro with two commands", "", "define r set bell off,do r\rdo r\rc\r", 500},
      {"file calling the macro", "do r\r\nsend foo\r\n", "define r do r\rtake x.cmd\rc\r", 500},
      // A long file read without a line end: the blocks are where it is looked at.
      {"long comment", ";" + std::string(1 << 20, 'x') + "\r\nsend foo\r\n", "take x.cmd\rc\r",
       100},
      {"typed Ctrl-C", "",
       "define r do r\rdo r\r\x03"
       "c\r",
       0},
  };
  for (const Case& t : cases) {
    Session run;
    if (!t.file.empty()) write_file(fs::path(run.platform.drive_c()) / "x.cmd", t.file);
    run.platform.break_at_check(t.break_at);
    run.run(t.typed);
    std::string out = run.output();
    size_t stopped = out.find(kInterrupted);
    ASSERT_NE(stopped, std::string::npos) << t.name;
    EXPECT_EQ(out.find(kInterrupted, stopped + 1), std::string::npos) << t.name;
    EXPECT_EQ(out.find("\r\n?Not confirmed"), std::string::npos) << t.name << out;
    EXPECT_EQ(count(out, kSendMsg), 0u) << t.name;
    // Then the prompt, and the keyboard's command runs.
    EXPECT_EQ(out.find("\r\nTolvar-MS>", stopped), stopped + kInterrupted.size()) << t.name;
    EXPECT_GT(out.find(kConnectMsg), stopped) << t.name;
    EXPECT_FALSE(run.program.take_stack().active()) << t.name;
  }
}

}  // namespace
}  // namespace tolvar::testing
