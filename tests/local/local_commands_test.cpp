// The local commands on the test platform: what DELETE removes and asks,
// how RUN, PUSH and DIRECTORY find and start their programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "local/local_commands.h"
#include "tests/support/file_contents.h"
#include "tests/support/session.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the contents are on disk before the
// path is returned. An existing file of that name is replaced.
fs::path write_file(const fs::path& dir, const std::string& name, const std::string& text = "x") {
  fs::path p = dir / name;
  std::ofstream(p) << text;
  return p;
}

// Directory iteration has no defined order, so the names are sorted to compare with fixed lists.
// The order is by byte value, capitals before small letters, which puts README before b.txt.
// Subdirectories are named but not entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Drive C: with 8.3 files in both letter cases, a name that does not fit
// 8.3, a name without extension and a directory whose name fits 8.3.
void fill_drive(const fs::path& drive) {
  for (const char* name : {"A.TXT", "b.txt", "C.DOC", "README", "longfilename.txt"})
    write_file(drive, name);
  // The name matches *.txt and *.*, so a delete that took directories for files would show as a
  // missing OLD.TXT.
  fs::create_directory(drive / "OLD.TXT");
}

class DeleteTest : public ::testing::Test {
 protected:
  void SetUp() override { fill_drive(drive()); }
  fs::path drive() { return s.platform.drive_c(); }
  std::vector<std::string> left() { return names_in(drive()); }
  Session s;
};

TEST(Delete, AllFilesOnlyAfterYes) {
  using Names = std::vector<std::string>;
  const Names all = {"A.TXT", "C.DOC", "OLD.TXT", "README", "b.txt", "longfilename.txt"};
  // What a confirmed delete of everything leaves: the directory, and the file whose twelve-letter
  // stem is too long for 8.3.
  const Names not_83 = {"OLD.TXT", "longfilename.txt"};
  // The rows also fix how patterns match: "delete *" removes README alone, as the other files have
  // an extension, while "delete readme.*" finds README whatever the case and with an empty
  // extension. The answer must be the whole line: after "yes please" everything is still there.
  struct {
    const char* typed;
    Names left;
    const char* shown;  // as plain text, from the command line on
  } cases[] = {
      {"delete *.*\rno\r", all, "delete *.*\nReally erase *.*? no\nTolvar-MS>"},
      {"delete *.*\rmaybe\rno\r", all,
       "delete *.*\nReally erase *.*? maybe\n?Invalid command\nReally erase *.*? no\nTolvar-MS>"},
      {"delete *.*\ryes\r", not_83, "delete *.*\nReally erase *.*? yes\nFile(s) erased\n"},
      {"delete ========.===\ryes\r", not_83, "===\nReally erase *.*? yes\nFile(s) erased\n"},
      {"delete *.*\ryes please\r", all, "yes please\n?Not confirmed\n"},
      {"delete *.txt\r",
       {"C.DOC", "OLD.TXT", "README", "longfilename.txt"},
       "delete *.txt\nFile(s) erased\n"},
      {"delete *\r",
       {"A.TXT", "C.DOC", "OLD.TXT", "b.txt", "longfilename.txt"},
       "delete *\nFile(s) erased\n"},
      {"delete readme.*\r",
       {"A.TXT", "C.DOC", "OLD.TXT", "b.txt", "longfilename.txt"},
       "readme.*\nFile(s) erased\n"},
      {"delete *.xyz\r", all, "delete *.xyz\nFile(s) not found\n"},
      {"delete longfilename.txt\r", all, "?Illegal input file spec\n?Not confirmed\n"},
  };
  for (const auto& c : cases) {
    // Each row needs a new session and drive, as earlier rows have removed files.
    Session t;
    fill_drive(t.platform.drive_c());
    t.run(c.typed);
    std::string typed(c.typed);
    std::string out = t.plain();
    EXPECT_EQ(names_in(t.platform.drive_c()), c.left) << typed;
    EXPECT_NE(out.find(c.shown), std::string::npos) << typed << "\n" << out;
    // Only a name of eleven wildcards is asked about.
    if (typed.find("*.*") == std::string::npos && typed.find("===") == std::string::npos) {
      EXPECT_EQ(out.find("Really erase"), std::string::npos) << typed;
    }
  }
}

// A link to a file is removed as an entry of the drive and its target stays. A link to a directory
// is left in place, as a directory is, though its name matches *.txt.
TEST_F(DeleteTest, SymbolicLinksAreRemovedNeverFollowed) {
  TempDir outside;
  fs::path target = outside.write("TARGET.TXT", "keep");
  fs::create_directory(outside.path() / "SUBDIR");
  write_file(outside.path() / "SUBDIR", "INNER.TXT", "keep");
  fs::create_symlink(target, drive() / "LINK.TXT");
  fs::create_symlink(outside.path() / "SUBDIR", drive() / "DIRLINK.TXT");
  s.run("delete *.txt\r");
  // symlink_status looks at the link itself. Plain exists would follow it, and would report a link
  // left behind as gone if its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(drive() / "LINK.TXT")));
  EXPECT_TRUE(fs::is_symlink(drive() / "DIRLINK.TXT"));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::exists(outside.path() / "SUBDIR" / "INNER.TXT"));
}

TEST_F(DeleteTest, AFileThatCannotBeRemovedIsNamed) {
  s.platform.test_files().fail_remove("b.txt", FileError::kDenied);
  s.run("delete *.txt\r");
  // A.TXT is gone although b.txt failed: one refusal does not save the other matches, and the
  // closing message still follows the error.
  EXPECT_EQ(left(),
            (std::vector<std::string>{"C.DOC", "OLD.TXT", "README", "b.txt", "longfilename.txt"}));
  EXPECT_NE(s.output().find("\r\n?Unable to erase b.txt (permission denied)\r\nFile(s) erased"),
            std::string::npos)
      << s.output();

  // When nothing could be removed, nothing is said to be erased.
  Session t;
  write_file(t.platform.drive_c(), "b.txt");
  t.platform.test_files().fail_remove("b.txt", FileError::kDenied);
  t.run("delete b.txt\r");
  EXPECT_NE(t.output().find("?Unable to erase b.txt"), std::string::npos);
  // The shared start of the two messages rules out both "File(s) erased" and "File(s) not found":
  // the file was found but not removed.
  EXPECT_EQ(t.output().find("File(s)"), std::string::npos) << t.output();
}

// The log command makes SESS.LOG, next to an OLD.LOG already on the drive. A pattern passes over
// the open log and erases OLD.LOG; naming the log itself erases nothing, so the prompt follows
// without "File(s) erased".
TEST(Delete, TheOpenSessionLogIsLeftAloneAndNamed) {
  struct {
    const char* typed;
    std::vector<std::string> left;
    const char* shown;
  } cases[] = {
      {"log sess.log\rdelete *.log\rclose\r", {"SESS.LOG"}, "\r\nFile(s) erased"},
      {"log sess.log\rdelete sess.log\rclose\r", {"OLD.LOG", "SESS.LOG"}, "\r\nTolvar-MS>close"},
      {"log sess.log\rdelete *.*\ryes\rclose\r", {"SESS.LOG"}, "\r\nFile(s) erased"},
      // Closed, it is a file like any other.
      {"log sess.log\rclose\rdelete *.log\r", {}, "\r\nFile(s) erased"},
  };
  for (const auto& c : cases) {
    Session t;
    write_file(t.platform.drive_c(), "OLD.LOG");
    t.run(c.typed);
    EXPECT_EQ(names_in(t.platform.drive_c()), c.left) << c.typed;
    std::string out = t.output();
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.typed << "\n" << out;
    // Whether the log is still open when delete runs, read from the order of the typed commands:
    // just the last row has close before delete.
    const bool open = std::string(c.typed).find("close\rdelete") == std::string::npos;
    EXPECT_EQ(out.find("\r\n?Unable to erase SESS.LOG (the open session log: use the close "
                       "command first)") != std::string::npos,
              open)
        << c.typed << "\n"
        << out;
    // The log was written to the end and closed: its Control-Z is there.
    if (open) {
      // The match is exact, so the commands typed while the log was open were not written to it.
      EXPECT_EQ(read_file(fs::path(t.platform.drive_c()) / "SESS.LOG"), "\x1a") << c.typed;
    }
  }
}

// Two faulty lines, one without a name and one with a name too many, each typed with and without
// "local" in front.
TEST_F(DeleteTest, UnderLocalAFailedLineIsNotReportedAgain) {
  struct {
    const char* typed;
    bool not_confirmed;
  } cases[] = {
      {"delete\r", true},
      {"local delete\r", false},
      {"delete a.txt c.doc\r", true},
      {"local delete a.txt c.doc\r", false},
  };
  for (const auto& c : cases) {
    Session t;
    write_file(t.platform.drive_c(), "A.TXT");
    t.run(c.typed);
    EXPECT_EQ(t.output().find("?Not confirmed") != std::string::npos, c.not_confirmed) << c.typed;
    // In the rows with two names the first is a real file, and it must still be there: the line is
    // rejected before anything is removed.
    EXPECT_TRUE(fs::exists(fs::path(t.platform.drive_c()) / "A.TXT")) << c.typed;
  }
}

TEST(Local, QuestionMarkShowsItsHelpAndAbbreviationsWork) {
  Session s;
  // No Return is typed: the question mark acts at once, and the prompt comes back with the words
  // so far, ready for more typing.
  s.run("local ?");
  EXPECT_NE(s.output().find(std::string("Tolvar-MS>local ?") + kLocalHelp + "\r\nTolvar-MS>local "),
            std::string::npos)
      << s.output();

  Session t;
  t.run("local bogus\r");
  EXPECT_NE(t.output().find("?Invalid command"), std::string::npos);
  EXPECT_TRUE(t.platform.programs_run().empty());
}

TEST(Local, LocalDirWorksAsDirectory) {
  Session a, b;
  a.run("directory *.txt\r");
  b.run("local dir *.txt\r");
  ASSERT_EQ(a.platform.programs_run().size(), 1u);
  EXPECT_EQ(a.platform.programs_run(), b.platform.programs_run());
  // The typed words are the listing's arguments, never part of a command text.
  const std::vector<std::string>& argv = a.platform.programs_run()[0];
  // The drive is empty, so nothing matches and the pattern goes through as typed.
  EXPECT_EQ(argv.back(), "*.txt");
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "*.txt"), 1);
}

// RUN and PUSH: where the program is found, with what arguments.
class RunTest : public ::testing::Test {
 protected:
  // A newly written file has no execute permission; owner_all gives it to the owner, so that the
  // file can pass as a program.
  std::string program(const fs::path& dir, const std::string& name) {
    fs::path p = write_file(dir, name, "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  // Returns the recorded starts in order, each as its argument vector with the program's path
  // first. One string can hold several commands, each ended by a Return.
  std::vector<std::vector<std::string>> run(const std::string& typed) {
    s.run(typed);
    return s.platform.programs_run();
  }
  Session s;
  TempDir path_dir;
};

// DIRECTORY hands ls the names it lists, found as DELETE and TAKE find
// them: wildcards match in the 8.3 view without regard to case, a drive is
// its directory (glob characters in it are only characters), and the names
// go to ls whole, after "--".
TEST(Local, ListingNamesAreFoundAsDeleteAndTakeFindThem) {
  TempDir top;
  const fs::path d = top.path() / "dr1*";
  fs::create_directory(d);
  write_file(d, "c.txt");
  write_file(d, "D.DOC");
  write_file(d, "dr1.txt");
  write_file(top.path(), "DR1X");  // what "dr1*" would match as a pattern
  using Names = std::vector<std::string>;
  // Matches keep their spelling on disk, and typed words keep their order: "B.TXT a.txt" gives
  // b.txt, then A.TXT. A pattern without a match is handed on as typed, as "a*" is, because A.TXT
  // has an extension. "=.txt" takes stems of one character, so -X.TXT is left out.
  struct {
    const char* typed;
    Names listed;  // after "--"; empty: nothing runs
  } cases[] = {
      {"*.txt", {"-X.TXT", "A.TXT", "b.txt"}},
      {"*.TXT", {"-X.TXT", "A.TXT", "b.txt"}},
      {"=.txt", {"A.TXT", "b.txt"}},
      {"a*", {"a*"}},
      {"r*", {"README"}},
      {"*.*", {"-X.TXT", "A.TXT", "b.txt", "C.DOC", "README"}},
      {"B.TXT a.txt", {"b.txt", "A.TXT"}},
      {"sub/*.txt", {"sub/E.TXT"}},
      {"d:*.TXT", {d.string() + "/c.txt", d.string() + "/dr1.txt"}},
      {"d:\\*.doc", {d.string() + "/D.DOC"}},
      {"D:c.TXT", {d.string() + "/c.txt"}},
      {"d:", {d.string()}},
      {"d:\\", {d.string()}},
      {"*.xyz", {"*.xyz"}},
      {"*.html", {"*.html"}},
      {"nothere.txt sub", {"nothere.txt", "sub"}},
      {"x:*.txt", {}},
  };
  for (const auto& c : cases) {
    Session t;
    fs::path cdir = t.platform.drive_c();
    for (const char* name : {"A.TXT", "b.txt", "C.DOC", "README", "-X.TXT", "longfilename.txt"})
      write_file(cdir, name);
    // Like longfilename.txt, this directory is in no expected list: patterns pass over directories
    // and names outside 8.3. A directory typed by its own name, as sub is, does go to ls.
    fs::create_directory(cdir / "OLD.TXT");
    fs::create_directory(cdir / "sub");
    write_file(cdir / "sub", "E.TXT");
    t.platform.drives().map('D', d.string());
    t.run(std::string("dir ") + c.typed + "\r");
    if (c.listed.empty()) {
      EXPECT_TRUE(t.platform.programs_run().empty()) << c.typed;
      EXPECT_NE(t.output().find("\r\n?Invalid drive specificaton\r\n?Not confirmed"),
                std::string::npos)
          << c.typed << "\n"
          << t.output();
      continue;
    }
    ASSERT_EQ(t.platform.programs_run().size(), 1u) << c.typed;
    const Names& argv = t.platform.programs_run()[0];
    // sh -c SCRIPT ls NAMES...: the script passes them on whole, after "--".
    ASSERT_GE(argv.size(), 4u) << c.typed;
    // The quoted "$@" expands to each name as one word, and "--" keeps -X.TXT from being read as
    // options.
    EXPECT_NE(argv[2].find("ls -l -- \"$@\""), std::string::npos) << argv[2];
    // Elements 0 to 3 are the shell, -c, the script and the ls that becomes $0, so the names start
    // at 4. The size check above keeps this range valid.
    EXPECT_EQ(Names(argv.begin() + 4, argv.end()), c.listed) << c.typed;
  }
}

// PATH holds just path_dir, yet a program on drive C is found too; PATH goes first, so "both" runs
// from there. A name with a slash skips the search: "./here" is joined to the drive as typed,
// which keeps the "./" in the expected path.
TEST_F(RunTest, FindsTheProgramWhereThePathSearchDoes) {
  std::string here = program(s.platform.drive_c(), "here");
  std::string along = program(path_dir.path(), "along");
  std::string both_here = program(s.platform.drive_c(), "both");
  std::string both_path = program(path_dir.path(), "both");
  s.platform.set_env("PATH", path_dir.str());
  using Runs = std::vector<std::vector<std::string>>;
  EXPECT_EQ(run("run here a  b\rrun along\rrun both x\rrun ./here\rrun " + along + "\r"),
            (Runs{{here, "a", "b"},
                  {along},
                  {both_path, "x"},
                  {s.platform.drive_c() + "/./here"},
                  {along}}));
}

TEST_F(RunTest, ProgramsBeyondTheCutPathValueAreFound) {
  // The PATH value keeps only the entries that fit; the program is in the last.
  std::string along = program(path_dir.path(), "along");
  // Two entries of 60 characters and their colons put 122 characters before the directory that
  // matters, so a search of a shortened value would miss it.
  s.platform.set_env("PATH",
                     std::string(60, 'x') + ":" + std::string(60, 'y') + ":" + path_dir.str());
  EXPECT_EQ(run("run along\r"), (std::vector<std::vector<std::string>>{{along}}));
}

// These failures end with their own message, so "Not confirmed" must not follow it.
TEST_F(RunTest, MissingOrEmptyProgramNamesAreReported) {
  struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"run\r", "Tolvar-MS>run\r\r\nMust specify program name"},
      {"run    \r", "\r\nMust specify program name"},
      {"run nothere x\r", "\r\nUnable to execute program"},
      {"run /no/such/dir/prog\r", "\r\nUnable to execute program"},
  };
  for (const auto& c : cases) {
    Session t;
    t.run(c.typed);
    EXPECT_NE(t.output().find(c.shown), std::string::npos) << c.typed << "\n" << t.output();
    EXPECT_EQ(t.output().find("Not confirmed"), std::string::npos) << c.typed;
    EXPECT_TRUE(t.platform.programs_run().empty()) << c.typed;
  }
}

TEST(Run, ANameWithADriveIsLookedForOnlyOnThatDrive) {
  TempDir b, path_dir;
  auto program = [](const fs::path& dir, const std::string& name) {
    fs::path p = write_file(dir, name, "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  };
  std::string on_b = program(b.path(), "prog");
  // In PATH but not on drive C, so c:along has to fail: a drive in the name rules out the PATH
  // search.
  program(path_dir.path(), "along");
  // One character above the limit of 99. Each row puts a program of this name on drive C, so it is
  // the length that stops it and not a missing file.
  const std::string long_name(100, 'p');
  struct {
    std::string typed;
    std::string found;  // what runs, below B: or C:; empty: nothing, and the message shows
    const char* shown;
  } cases[] = {
      {"b:prog a", on_b, ""},
      {"b:\\prog", on_b, ""},
      {"B:/PROG", on_b, ""},
      {"c:here", "here", ""},
      {"c:along", "", "\r\nUnable to execute program"},
      {"q:prog", "", "\r\n?Invalid drive specificaton"},
      {long_name, "", "\r\nProgram name is too long (at most 99 characters)"},
  };
  for (const auto& c : cases) {
    Session t;
    t.platform.drives().map('B', b.str());
    t.platform.set_env("PATH", path_dir.str());
    std::string here = program(t.platform.drive_c(), "here");
    program(t.platform.drive_c(), long_name);
    t.run("run " + c.typed + "\r");
    if (c.found.empty()) {
      EXPECT_TRUE(t.platform.programs_run().empty()) << c.typed;
      EXPECT_NE(t.output().find(c.shown), std::string::npos) << c.typed << "\n" << t.output();
      continue;
    }
    ASSERT_EQ(t.platform.programs_run().size(), 1u) << c.typed << "\n" << t.output();
    // The path on drive C is not known until the row's session exists, so the table holds "here"
    // as a mark for it.
    EXPECT_EQ(t.platform.programs_run()[0][0], c.found == "here" ? here : c.found) << c.typed;
  }
}

TEST_F(RunTest, PushStartsTheShellAndWantsAConfirmedLine) {
  s.platform.set_env("SHELL", "/bin/sh");
  // Two lines are typed but one start is recorded: the extra word on the second is rejected before
  // the shell runs.
  EXPECT_EQ(run("push\rpush now\r"), (std::vector<std::vector<std::string>>{{"/bin/sh"}}));
  EXPECT_NE(s.output().find("push now\r\r\n?Not confirmed"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::testing
