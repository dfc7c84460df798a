/*
 * Drives the command parser with scripted keys and checks what it hands back, what stays in the
 * line buffer and what the console shows. Each test passes parse_line the keys and a callable that
 * asks for one or more fields; the keys are queued, the input is marked as ended, and the callable
 * runs behind the prompt "T>". An edit can send the callable over the same line again, so it must
 * not count on running once. Line, console and output belong to the fixture and build up within a
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/parser/parser_fixture.h"

namespace tolvar::testing {
namespace {

// The stored name is 11 bytes, 8 for the name and 3 for the extension, with no dot. Building from
// the range keeps the padding blanks, so expected values must spell them out: "x.y" is "X       Y
// ".
std::string name_of(const FileControlBlock& f) {
  return std::string(f.name.begin(), f.name.end());
}

// One typed spec and its outcome. `drive` and `name` are compared when `ok` is true, `message`
// when it is false, so the other side can stay 0 or "".
struct SpecCase {
  const char* typed;
  bool empty_allowed;
  bool no_wildcards;
  bool ok;
  // 0 when no drive was typed, otherwise the letter counted from A as 1, so "b:x.y" gives 2.
  int drive;
  const char* name;     // the 11 name bytes on success
  const char* message;  // shown on failure
};

class FileSpecTest : public ParserTest, public ::testing::WithParamInterface<SpecCase> {};

TEST_P(FileSpecTest, ParsesIntoTheFileControlBlock) {
  const SpecCase& c = GetParam();
  TempDir b_dir;
  // B: has to lead to a real directory for the "B:" cases to pass. X: is left unmapped, which is
  // what makes "X:FOO" fail with a message of its own.
  platform.drives().map('B', b_dir.str());
  const FileSpecOptions options{.empty_allowed = c.empty_allowed,
                                .wildcards_allowed = !c.no_wildcards};
  FileSpec spec;
  bool ok = parse_line(c.typed, [&] { return comnd.file_spec(spec, " File spec ", options); });
  // An ASSERT, because the checks below depend on which way the parse went.
  ASSERT_EQ(ok, c.ok) << c.typed << " -> " << out();
  if (c.ok) {
    EXPECT_EQ(spec.fcb.drive, c.drive);
    EXPECT_EQ(name_of(spec.fcb), c.name);
  } else {
    // The message must start on a line of its own. It is searched for, not compared whole, as the
    // prompt and the echoed keys are in the output too.
    EXPECT_NE(out().find(std::string("\r\n") + c.message), std::string::npos) << out();
    // A refused spec reports no facts at all, even if a part of it was readable: "X:FOO" has a
    // drive letter, yet drive_given stays false.
    EXPECT_FALSE(spec.drive_given);
    EXPECT_FALSE(spec.name_given);
    EXPECT_FALSE(spec.wildcard);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Specs, FileSpecTest,
    ::testing::Values(
        SpecCase{"foo.txt\r", false, false, true, 0, "FOO     TXT", ""},
        SpecCase{"ABCDEFGHIJ\r", false, false, true, 0, "ABCDEFGHIJ ", ""},
        SpecCase{"ABCDEFGH.TXT\r", false, false, true, 0, "ABCDEFGHTXT", ""},
        SpecCase{"A.B.C\r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{".TXT\r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{"ABCDEFGHI.TXT\r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{"ABCDEFGHIJKL\r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{"FOO+\r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{"AB:FOO\r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{" \r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{" \r", true, false, true, 0, "???????????", ""},
        SpecCase{"B:\r", true, false, true, 2, "???????????", ""},
        SpecCase{"b:x.y\r", false, false, true, 2, "X       Y  ", ""},
        SpecCase{"B:\r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{"X:FOO\r", false, false, false, 0, "", "?Invalid drive specificaton"},
        SpecCase{"*\r", false, false, true, 0, "????????   ", ""},
        SpecCase{"*.TXT\r", false, false, true, 0, "????????TXT", ""},
        SpecCase{"FOO.*\r", false, false, true, 0, "FOO     ???", ""},
        SpecCase{"F=O\r", false, false, true, 0, "F?O        ", ""},
        SpecCase{"*.TXT\r", false, true, false, 0, "", "?Wildcard not allowed"},
        SpecCase{"F=O\r", false, true, false, 0, "", "?Wildcard not allowed"},
        SpecCase{"$&#!%'()-{}~\r", false, false, false, 0, "", "?Illegal input file spec"},
        SpecCase{"A$&#!%'(\r", false, false, true, 0, "A$&#!%'(   ", ""},
        SpecCase{"\xE9.TXT\r", false, false, false, 0, "", "?Illegal input file spec"}));

// TEST_F on a fixture that also takes parameters: this works as long as the body does not call
// GetParam(), which has no value here.
TEST_F(FileSpecTest, WildcardDriveAndNameFacts) {
  struct {
    const char* typed;
    bool empty_allowed;
    bool wildcard;
    bool drive_given;
    bool name_given;
  } cases[] = {
      {"C:*.*\r", false, true, true, false},  // "?" stored, no name character
      {"C:FOO.TXT\r", false, false, true, true},
      {"FOO\r", false, false, false, true},
      {"F=O\r", false, true, false, true},
      {"C:\r", true, true, true, false},  // a drive alone: all files
      {" \r", true, true, false, false},
  };
  for (const auto& c : cases) {
    FileSpec spec;
    // wildcards_allowed is left at its default, and the "*" and "=" cases pass, so that default
    // must stay true.
    ASSERT_TRUE(parse_line(c.typed, [&] {
      return comnd.file_spec(spec, nullptr, {.empty_allowed = c.empty_allowed});
    })) << c.typed;
    EXPECT_EQ(spec.wildcard, c.wildcard) << c.typed;
    EXPECT_EQ(spec.drive_given, c.drive_given) << c.typed;
    EXPECT_EQ(spec.name_given, c.name_given) << c.typed;
  }
}

// With Linux names taken, a field that is no 8.3 spec is a Linux name or
// path as typed; an 8.3 spec stays one, and keeps what was typed.
TEST_F(FileSpecTest, LinuxNamesWhereTheyAreTaken) {
  // Needed by the "b:long-name.txt" case alone. The drive prefix is taken off first, so that case
  // gives drive 2 and the text "long-name.txt".
  TempDir b_dir;
  platform.drives().map('B', b_dir.str());
  struct {
    const char* typed;
    bool wildcards_allowed;
    bool ok;
    bool linux_form;
    bool wildcard;
    int drive;
    // The spec without its drive, in the case it was typed in. "Foo.Txt" keeps its small letters
    // here even though it is taken as an 8.3 name.
    const char* text;
  } cases[] = {
      {"my-report-2024.txt\r", true, true, true, false, 0, "my-report-2024.txt"},
      {"sub/inner.txt\r", true, true, true, false, 0, "sub/inner.txt"},
      {"/abs/path/notes.txt\r", true, true, true, false, 0, "/abs/path/notes.txt"},
      {"*.tar.gz\r", true, true, true, true, 0, "*.tar.gz"},
      {".profile\r", true, true, true, false, 0, ".profile"},
      {"b:long-name.txt\r", true, true, true, false, 2, "long-name.txt"},
      {"Foo.Txt\r", true, true, false, false, 0, "Foo.Txt"},
      {"*.TXT\r", true, true, false, true, 0, "*.TXT"},
      {"*.tar.gz\r", false, false, false, false, 0, ""},  // ?Wildcard not allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    FileSpec spec;
    bool ok = parse_line(c.typed, [&] {
      return comnd.file_spec(spec, nullptr,
                             {.wildcards_allowed = c.wildcards_allowed, .linux_names = true});
    });
    ASSERT_EQ(ok, c.ok) << out();
    if (!ok) {
      // The output of all cases so far is searched. Only the last case is refused, so the text can
      // come from nowhere else; another refused case would need clear_output() before it.
      EXPECT_NE(out().find("?Wildcard not allowed"), std::string::npos) << out();
      continue;
    }
    EXPECT_EQ(spec.linux_form, c.linux_form);
    EXPECT_EQ(spec.wildcard, c.wildcard);
    EXPECT_EQ(spec.fcb.drive, c.drive);
    EXPECT_EQ(spec.text, c.text);
    EXPECT_TRUE(spec.name_given);
  }
}

// The "?" is not stored. Help is shown, the prompt and "FO" are written again, and "O.C" carries
// on from there, so the field ends up as FOO.C.
TEST_F(ParserTest, QuestionMarkInAFileSpecShowsHelpAndGoesOn) {
  FileSpec spec;
  ASSERT_TRUE(parse_line("FO?O.C\r", [&] { return comnd.file_spec(spec, " File spec ", {}); }));
  EXPECT_EQ(name_of(spec.fcb), "FOO     C  ");
  EXPECT_NE(out().find("FO? File spec \r\nT>FO"), std::string::npos) << out();
}

class CompletionTest : public ParserTest {
 protected:
  // Small and capital letters are mixed on purpose, as completion has to match without regard to
  // case. The parent directory is created first because an ofstream creates none, and
  // "SUBDIR.X/keep" needs one.
  void SetUp() override {
    std::filesystem::path c = platform.drive_c();
    for (const char* f : {"foobar.txt", "FOOBAZ.TXT", "README", "notes.md", "SUBDIR.X/keep"}) {
      std::filesystem::create_directories((c / f).parent_path());
      std::ofstream(c / f) << "x";
    }
  }
  // Gives the 11 name bytes, or "fail" if the spec was refused. The line text and the bell count
  // stay in the fixture for the caller to read, and bells add up over calls, so a test that counts
  // them calls this once.
  std::string complete(const char* typed) {
    FileSpec spec;
    bool ok = parse_line(typed, [&] { return comnd.file_spec(spec, nullptr, {}); });
    return ok ? name_of(spec.fcb) : "fail";
  }
};

// "F" matches FOOBAR.TXT and FOOBAZ.TXT, so Esc adds "OOBA" and rings, as the choice is still
// open. The typed "R.TXT" then finishes the name.
TEST_F(CompletionTest, CompletesAsFarAsTheFirstTwoMatchesAgree) {
  EXPECT_EQ(complete("F\033R.TXT\r"), "FOOBAR  TXT");
  EXPECT_EQ(line.text(), "FOOBAR.TXT\r");
  EXPECT_EQ(con().bells(), 1);  // FOOBAR and FOOBAZ part after FOOBA
}

// Typed letters stay as typed in the line, and only the added ".TXT" is in capitals. The 11-byte
// name is in capitals throughout.
TEST_F(CompletionTest, AUniqueMatchIsCompletedWithItsDot) {
  EXPECT_EQ(complete("fooBAZ\033\r"), "FOOBAZ  TXT");
  EXPECT_EQ(line.text(), "fooBAZ.TXT\r");
  EXPECT_EQ(con().bells(), 0);
}

TEST_F(CompletionTest, NoDotIsAddedAfterATypedOne) {
  EXPECT_EQ(complete("FOOBAR.\033\r"), "FOOBAR  TXT");
  EXPECT_EQ(line.text(), "FOOBAR.TXT\r");
}

// A file without an extension still gets the dot, which marks the name part as finished.
TEST_F(CompletionTest, BlankExtensionAndNoMatch) {
  EXPECT_EQ(complete("REA\033\r"), "README     ");
  EXPECT_EQ(line.text(), "README.\r");
  EXPECT_EQ(con().bells(), 0);
}

// Esc with no match leaves the line alone. The name is then accepted as typed, since this field
// does not ask for the file to exist.
TEST_F(CompletionTest, NothingMatchingRingsTheBell) {
  EXPECT_EQ(complete("XYZ\033\r"), "XYZ        ");
  EXPECT_EQ(con().bells(), 1);
  EXPECT_EQ(line.text(), "XYZ\r");
}

struct KeywordCase {
  const char* typed;
  int value;  // -1: the line is refused
  const char* message;
};

class KeywordTest : public ParserTest, public ::testing::WithParamInterface<KeywordCase> {};

// A refused word does not make the parse return false as a refused file spec does. The line is
// asked for again, and as parse_line has ended the input after the typed keys, that shows up as
// EndOfInput.
TEST_P(KeywordTest, MatchesWholeWordsAndUniqueAbbreviations) {
  const KeywordCase& c = GetParam();
  uint16_t value = 0;
  if (c.value < 0) {
    EXPECT_THROW(parse_line(c.typed, [&] { return comnd.keyword(kVerbTable, nullptr, value); }),
                 EndOfInput);
    EXPECT_NE(out().find(c.message), std::string::npos) << out();
  } else {
    ASSERT_TRUE(parse_line(c.typed, [&] { return comnd.keyword(kVerbTable, nullptr, value); }));
    EXPECT_EQ(value, c.value) << c.typed;
  }
}

// A whole word wins over longer ones that begin with it: "C" is 1 despite CLOSE, and "LOG" is 3
// despite LOGOUT. "LOGO" fits LOGOUT alone and gives 4, while "S", "SE" and "LO" each fit several
// words and are refused.
INSTANTIATE_TEST_SUITE_P(
    Words, KeywordTest,
    ::testing::Values(KeywordCase{"C\r", 1, ""}, KeywordCase{"CL\r", 2, ""},
                      KeywordCase{"CO\r", 1, ""}, KeywordCase{"LOG\r", 3, ""},
                      KeywordCase{"LOGO\r", 4, ""}, KeywordCase{"log\n", 3, ""},
                      KeywordCase{"  Show\r", 8, ""}, KeywordCase{"sEr x\r", 6, ""},
                      KeywordCase{"S\r", -1, "\r\n?Invalid command"},
                      KeywordCase{"SE \r", -1, "\r\n?Invalid command"},
                      KeywordCase{"LO\n", -1, "\r\n?Invalid command"},
                      KeywordCase{"CONNECTX\r", -1, "\r\n?Invalid command"},
                      KeywordCase{"A\r", -1, "\r\n?Invalid command"},
                      KeywordCase{"Z\r", -1, "\r\n?Invalid command"},
                      KeywordCase{"\xC3\r", -1, "\r\n?Invalid command"},
                      KeywordCase{" \n", -1, "\r\n?Invalid command"},
                      KeywordCase{" \r", -1, "\r\n?Invalid command or operand"}));

// Esc completes the word, adds a space and ends the field, so no carriage return is needed. In the
// output, " \b \b" is a space echoed for the Esc and rubbed out again before "OW " is written.
TEST_F(ParserTest, EscCompletesAUniqueAbbreviation) {
  uint16_t a = 0, b = 0;
  ASSERT_TRUE(parse_line("sh\033", [&] { return comnd.keyword(kVerbTable, nullptr, a); }));
  EXPECT_EQ(a, 8);
  EXPECT_EQ(line.text(), "shOW ");
  // The space typed after a completion is skipped like any leading space.
  con().type(" ba\033 \r");
  // Called directly, without a new prompt, so this field is read from the same line, behind the
  // first. The keys left after the second Esc are not read.
  ASSERT_TRUE(comnd.keyword(kParamTable, nullptr, b));
  EXPECT_EQ(b, 10);
  EXPECT_EQ(line.text(), "shOW  baUD ");
  EXPECT_EQ(out(), "\r\nT>sh \b \bOW  ba \b \bUD ");
}

TEST_F(ParserTest, EscAfterAWholeKeywordAddsASpace) {
  uint16_t v = 0;
  ASSERT_TRUE(parse_line("LOG\033", [&] { return comnd.keyword(kVerbTable, nullptr, v); }));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(line.text(), "LOG ");
}

// SEND, SERVER and SET have no more than "SE" in common, so there is nothing to add. The Esc does
// not enter the line, and the "T" that follows settles the word.
TEST_F(ParserTest, EscOnAnAmbiguousWordRingsAndWaitsForMore) {
  uint16_t v = 0;
  ASSERT_TRUE(parse_line("SE\033T\r", [&] { return comnd.keyword(kVerbTable, nullptr, v); }));
  EXPECT_EQ(v, 7);
  EXPECT_EQ(con().bells(), 1);
  EXPECT_EQ(line.text(), "SET\r");
}

TEST_F(ParserTest, EscOnAnEmptyFieldRings) {
  uint16_t v = 0;
  ASSERT_TRUE(parse_line("\033LOG\r", [&] { return comnd.keyword(kVerbTable, nullptr, v); }));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(con().bells(), 1);
}

// The "?" shows the words that still fit and is dropped. The line is drawn again up to "B", and
// "au" completes the abbreviation of BAUD.
TEST_F(ParserTest, QuestionMarkListsTheAmbiguousKeywords) {
  uint16_t v = 0;
  ASSERT_TRUE(parse_line("B?au\r", [&] { return comnd.keyword(kParamTable, nullptr, v); }));
  EXPECT_EQ(v, 10);
  EXPECT_NE(out().find("B? One of the following:\r\n\tBAUD\tBELL\tBLOCK-CHECK-TYPE\r\nT>B"),
            std::string::npos)
      << out();
}

TEST_F(ParserTest, QuestionMarkOnAnEmptyFieldShowsTheHelpOrTheList) {
  uint16_t v = 0;
  ASSERT_TRUE(parse_line("?bau\r", [&] { return comnd.keyword(kParamTable, nullptr, v); }));
  EXPECT_NE(out().find("? One of the following:\r\n\tBAUD\tBELL\tBLOCK-CHECK-TYPE\r\nT>"),
            std::string::npos)
      << out();
  // Without this, the search below would also run over what the first half of the test wrote.
  con().clear_output();
  type("?LOG\r");
  ASSERT_TRUE(line.prompt("T>", [&] { return comnd.keyword(kVerbTable, " Verb help", v); }));
  EXPECT_EQ(v, 3);
  EXPECT_NE(out().find("? Verb help\r\nT>"), std::string::npos) << out();
}

// "SH" already fits SHOW alone, so the keyword is accepted and the "?" counts as the first key of
// the text field, whose help appears in place of the keyword list.
TEST_F(ParserTest, AUniqueAbbreviationEndedByQuestionMarkLeavesItForTheNextField) {
  uint16_t verb = 0;
  uint8_t len = 0;
  uint8_t buf[128];
  bool shown_help = false;
  ASSERT_TRUE(parse_line("SH?\r", [&] {
    if (!comnd.keyword(kVerbTable, nullptr, verb)) return false;
    shown_help = true;
    return comnd.text(buf, " Text help", len);
  }));
  EXPECT_EQ(verb, 8);
  EXPECT_TRUE(shown_help);
  EXPECT_NE(out().find("SH? Text help\r\nT>SH"), std::string::npos) << out();
}

// Both a bare return and one behind blanks count as empty lines here. The missing "?" in the
// output shows that neither brought up a message.
TEST_F(ParserTest, EmptyLineRestartsSilentlyWhenAllowed) {
  uint16_t v = 0;
  ASSERT_TRUE(parse_line("\r  \rLOG\r", [&] {
    return comnd.keyword(kVerbTable, nullptr, v, {.empty_allowed = true});
  }));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(out().find('?'), std::string::npos) << out();
}

// One space after the keyword is the separator and the rest belongs to the text, so two spaces
// leave one in front. A tab becomes a single space, Esc is dropped, bytes above 0x7F pass
// unchanged, and a "?" past the start is plain text.
TEST_F(ParserTest, TextFields) {
  struct {
    const char* typed;
    const char* text;
  } cases[] = {
      {"SET A?B\r", "A?B"},
      {"SET  two  spaces\r", " two  spaces"},
      {"SET tab\there\r", "tab here"},
      {"SET x\033y\r", "xy"},
      {"SET \xE9t\xE9\r", "\xE9t\xE9"},
      {"SET\r", ""},
  };
  for (const auto& c : cases) {
    uint16_t v = 0;
    uint8_t buf[128];
    uint8_t len = 0;
    ASSERT_TRUE(parse_line(c.typed, [&] {
      return comnd.keyword(kVerbTable, nullptr, v) && comnd.text(buf, " Text help", len);
    })) << c.typed;
    // Built from `len`, because the length is what bounds the text in the buffer.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), c.text) << c.typed;
  }
}

TEST_F(ParserTest, QuestionMarkFirstInATextShowsHelpAndReadsOn) {
  uint8_t buf[128];
  uint8_t len = 0;
  ASSERT_TRUE(parse_line("?ab\r", [&] { return comnd.text(buf, " Text help", len); }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "ab");
  EXPECT_NE(out().find("? Text help\r\nT>"), std::string::npos) << out();
}

TEST_F(ParserTest, AQuestionMarkLeftInsideTheLineByAnEditIsText) {
  // The first pass reads " ?" as text after the help; after the edit the
  // space ends the keyword and the "?" is where the text begins.
  uint16_t v = 0;
  uint8_t buf[128];
  uint8_t len = 0;
  // "SET?" shows the text help and drops that "?". Then " ?x" is typed and the backspace takes the
  // "x" away, so "SET ?" is parsed again from its start.
  ASSERT_TRUE(parse_line("SET? ?x\b\r", [&] {
    return comnd.keyword(kVerbTable, nullptr, v) && comnd.text(buf, " Text help", len);
  }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "?");
  EXPECT_EQ(line.text(), "SET ?\r");
}

// Blanks before the return are accepted, anything else makes confirm() fail, and "?" shows its
// help and waits for the return.
TEST_F(ParserTest, ConfirmField) {
  uint16_t v = 0;
  EXPECT_TRUE(parse_line("LOG \r",
                         [&] { return comnd.keyword(kVerbTable, nullptr, v) && comnd.confirm(); }));
  EXPECT_FALSE(parse_line(
      "LOG x\r", [&] { return comnd.keyword(kVerbTable, nullptr, v) && comnd.confirm(); }));
  EXPECT_TRUE(parse_line("LOG ?\r",
                         [&] { return comnd.keyword(kVerbTable, nullptr, v) && comnd.confirm(); }));
  EXPECT_NE(out().find("LOG ? Confirm with carriage return\r\nT>LOG "), std::string::npos) << out();
}

// Goes straight to the dispatcher with a code it does not know. No prompt was given, so the
// message is the whole output.
TEST_F(ParserTest, UnknownFunctionCodeIsAProgramError) {
  ComndArgs args;
  EXPECT_FALSE(comnd.call(9, args));
  EXPECT_EQ(out(), "\r\n?Program error   Invalid COMND call");
}

}  // namespace
}  // namespace tolvar::testing
