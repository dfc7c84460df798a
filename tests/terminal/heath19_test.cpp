/*
 * Feeds byte strings to the terminal emulator and compares what is left behind: cells, cursor,
 * parser state, replies and roll-back. Byte sequences with known results come first, from a table
 * and from fixture tests that also look at attributes, copied text and restarts. Random streams
 * with fixed seeds follow, first to check that nothing outside the terminal area changes, then to
 * compare ways of cutting the same stream. In those comparisons the emulator fed one character at
 * a time is the reference, so they prove agreement between the two paths, while the table pins
 * down the actual behaviour.
 */
#include "terminal/heath19.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/terminal/terminal_fixture.h"

namespace tolvar::test {
namespace {

// "0123456789012..." of length n.
std::string digits(int n) {
  // The character at index i is i % 10, so a digit on the screen tells which column it was meant
  // for. Index 80 is '0' again, which is why the 81st character shows up as "0" after a wrap.
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

std::string spaces(int n) {
  return std::string(n, ' ');
}

// Bytes in, rows and cursor out. Cursor addressing characters: row or
// column + 20h, so row 5 is '%', row 23 '7', row 24 '8', column 1 '!',
// column 76 'l', column 78 'n', column 79 'o'.
struct ScreenCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  bool prefill;  // rows read "r00".."r23", line 25 "status"
  std::string input;
  // Rows not listed are not checked; a case with no rows checks only cursor, roll-back, replies
  // and parser state.
  std::vector<std::pair<int, std::string>> rows;  // row, text without trailing blanks
  int row;
  int col;
  // Compared in every case, so the default 0 is an expectation too. The line feed and wrap cases
  // on the bottom row expect 1, while cursor addressing and cursor down also scroll r00 off the
  // top and expect 0.
  int rolled_off = 0;  // lines that went to the upper roll-back ring
  std::string sent = "";
};

// GoogleTest builds a new fixture object for each case, and the parameter interface adds
// GetParam() to the shared terminal fixture.
class ScreenCaseTest : public TerminalTest, public ::testing::WithParamInterface<ScreenCase> {};

// Two rows of the table worked through: with wrap off, digits(85) fills columns 0 to 78 and the
// last six characters all land on column 79, where index 84 leaves '4'. A numeric count of 260 is
// kept to 8 bits, 260 - 256 = 4, so rows 5 to 8 go blank and r05 moves to row 9.
TEST_P(ScreenCaseTest, BytesInCellsAndCursorOut) {
  const ScreenCase& c = GetParam();
  // Must come before the input, which is meant to act on rows that already hold text.
  if (c.prefill) prefill();
  feed(c.input);
  // Trailing blanks are trimmed, so a row that was erased and one that was never written compare
  // equal here.
  for (const auto& [row, text] : c.rows) EXPECT_EQ(screen.row_trimmed(row), text) << "row " << row;
  EXPECT_EQ(emu.row(), c.row);
  EXPECT_EQ(emu.col(), c.col);
  // The emulator and the screen each report a cursor; both must stand at the same place once the
  // input is done.
  EXPECT_EQ(screen.cursor_row(), c.row);
  EXPECT_EQ(screen.cursor_col(), c.col);
  EXPECT_EQ(rollback.upper().count(), c.rolled_off);
  EXPECT_EQ(hooks.sent, c.sent);
  // Every input in the table has to end with a complete sequence. Input cut off in the middle is
  // covered by the tests that check the waiting states.
  EXPECT_EQ(emu.state(), Heath19Parser::State::kNormal);
}

// clang-format off
const ScreenCase kScreenCases[] = {
    // Normal state
    {"Print", false, "AB", {{0, "AB"}}, 0, 2},
    {"CrLfBs", false, "AB\rC\nD\bE", {{0, "CB"}, {1, " E"}}, 1, 2},
    {"BsAtColumnZero", false, "\b", {}, 0, 0},
    {"LfOnBottomRowScrolls", true, "\033Y7 \n",
     {{0, "r01"}, {22, "r23"}, {23, ""}, {24, "status"}}, 23, 0, 1},
    {"WrapOff85Characters", false, "\033w" + digits(85), {{0, digits(79) + "4"}, {1, ""}}, 0, 79},
    {"WrapOn81stCharacter", false, "\033v" + digits(81), {{0, digits(80)}, {1, "0"}}, 1, 1},
    {"WrapOnBottomRowScrolls", true, "\033v\033Y7 " + digits(81),
     {{0, "r01"}, {22, digits(80)}, {23, "0"}, {24, "status"}}, 23, 1, 1},
    {"TabToNextStop", false, "A\tB", {{0, "A       B"}}, 0, 9},
    {"TabAtStopGoesToNextStop", false, "\033Y (\t", {}, 0, 16},
    {"TabWritesSpaces", false, "ABCDEFGHIJ\r\t", {{0, "        IJ"}}, 0, 8},
    {"TabNearEndWrapOff", false, "\033w\033Y l\tZ", {{0, spaces(79) + "Z"}}, 0, 79},
    {"TabNearEndWrapOn", false, "\033v\033Y l\tZ", {{0, ""}, {1, "Z"}}, 1, 1},
    {"ControlAWithoutDebug", false, "\x01", {{0, ""}}, 0, 0},
    // Cursor addressing
    {"CursorAddress", false, "\033Y%*X", {{5, spaces(10) + "X"}}, 5, 11},
    {"CursorAddressRow24Scrolls", true, "\033Y8!", {{0, "r01"}, {22, "r23"}, {23, ""}}, 23, 1, 1},
    {"CursorAddressRowBelow20hScrolls", true, "\033Y\x1f!", {{0, "r01"}, {23, ""}}, 23, 1, 1},
    {"CursorAddressColumnHeldOnLast", false, "\033w\033Y \x7f" "AB", {{0, spaces(79) + "B"}}, 0, 79},
    // Cursor motion
    {"CursorUp", false, "\033Y% \033A", {}, 4, 0},
    {"CursorUpOnTopRow", false, "\033A", {}, 0, 0},
    {"CursorDownBottomRowScrolls", true, "\033Y7!\033B", {{0, "r01"}, {23, ""}}, 23, 1, 1},
    {"CursorRight", false, "\033C", {}, 0, 1},
    {"CursorRightLastColumnWrapOff", false, "\033w\033Y o\033C", {}, 0, 79},
    {"CursorRightLastColumnWrapOn", false, "\033v\033Y o\033C", {}, 1, 0},
    {"CursorLeft", false, "\033Y *\033D", {}, 0, 9},
    {"CursorLeftColumnZero", false, "\033D", {}, 0, 0},
    {"Home", false, "\033Y%*\033H", {}, 0, 0},
    {"ClearScreen", true, "\033Y%*\033E", {{0, ""}, {5, ""}, {23, ""}, {24, "status"}}, 0, 0},
    {"ReverseIndexTopRowScrollsDown", true, "\033I", {{0, ""}, {1, "r00"}, {23, "r22"}}, 0, 0},
    {"ReverseIndexRow5MovesUp", true, "\033Y% \033I", {{4, "r04"}, {5, "r05"}, {23, "r23"}}, 4, 0},
    // Erasing, lines and characters
    {"EraseToEndOfScreenFromColumn0", true, "\033Y% \033J",
     {{4, "r04"}, {5, ""}, {23, ""}, {24, "status"}}, 5, 0},
    {"EraseToEndOfScreenMidRow", true, "\033Y%!\033J", {{4, "r04"}, {5, "r"}, {6, ""}, {23, ""}}, 5, 1},
    {"EraseToEndOfLine", true, "\033Y%!\033K", {{5, "r"}, {6, "r06"}}, 5, 1},
    {"InsertLine", true, "\033Y%!\033L",
     {{4, "r04"}, {5, ""}, {6, "r05"}, {23, "r22"}, {24, "status"}}, 5, 1},
    {"InsertLineOnBottomRow", true, "\033Y7 \033L", {{22, "r22"}, {23, ""}}, 23, 0},
    {"DeleteLine", true, "\033Y%!\033M",
     {{4, "r04"}, {5, "r06"}, {22, "r23"}, {23, ""}, {24, "status"}}, 5, 1},
    {"DeleteCharacter", false, "ABCDE\033Y !\033N", {{0, "ACDE"}}, 0, 1},
    {"DeleteCharacterLastColumn", false, "\033w\033Y nAB\033N", {{0, spaces(78) + "A"}}, 0, 79},
    {"InsertMode", false, "ABCD\033Y !\033@XY", {{0, "AXYBCD"}}, 0, 3},
    {"InsertModeLosesLastCell", false, "\033w" + digits(80) + "\033H\033@X", {{0, "X" + digits(79)}}, 0, 1},
    {"InsertModeAtLastColumn", false, "\033w\033Y nAB\033@C", {{0, spaces(78) + "AC"}}, 0, 79},
    {"InsertModeOff", false, "AB\033H\033@\033OX", {{0, "XB"}}, 0, 1},
    // Escape state
    {"IgnoredSequences", false, "A\033F\033G\033<B", {{0, "AB"}}, 0, 2},
    {"NotASequenceLetterIsShown", false, "\033x\033P", {{0, "xP"}}, 0, 2},
    {"EscapeAfterEscapeStartsAgain", true, "\033\033E", {{0, ""}, {23, ""}}, 0, 0},
    {"IdentifyInMiddleOfText", false, "ab\033Zcd", {{0, "abcd"}}, 0, 4, 0, "\033/K"},
    // Numeric sequences
    {"CsiInsert3Lines", true, "\033Y% \033[3L",
     {{4, "r04"}, {5, ""}, {7, ""}, {8, "r05"}, {23, "r20"}}, 5, 0},
    {"CsiInsertWithoutCountBlanksToBottom", true, "\033Y% \033[L",
     {{4, "r04"}, {5, ""}, {23, ""}, {24, "status"}}, 5, 0},
    {"CsiDelete2Lines", true, "\033Y% \033[2M", {{5, "r07"}, {21, "r23"}, {22, ""}, {23, ""}}, 5, 0},
    {"CsiCountBeyondBottomBlanksTheRest", true, "\033Y5 \033[9L", {{20, "r20"}, {21, ""}, {23, ""}}, 21, 0},
    {"CsiCountKeptTo8Bits", true, "\033Y% \033[260L", {{8, ""}, {9, "r05"}}, 5, 0},
    {"CsiEndsAtOtherCharacter", false, "\033[1;2H", {{0, "2H"}}, 0, 2},
    {"CsiQuestionDropsTwo", false, "\033[?4hX", {{0, "X"}}, 0, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Heath19, ScreenCaseTest, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cell that an action blanks takes the current attribute.
TEST_F(TerminalTest, ReverseVideoFillsBlankedCells) {
  // The input runs with reverse video on, and the cell named is one that held normal video before.
  struct Blank {
    std::string input;
    int row, col;  // a cell the input blanks
  };
  const Blank cases[] = {
      {"\033E", 23, 79},      {"\033Y%*\033K", 5, 79}, {"\033Y%*\033J", 23, 0},
      {"\033Y% \033L", 5, 0}, {"\033Y% \033M", 23, 0}, {"\033Y% \033[2L", 6, 40},
      {"\033Y7 \n", 23, 10},  {"\033H\033I", 0, 79},   {"\033v\033Y7o\033C", 23, 5},
  };
  for (const Blank& b : cases) {
    // All cases share one fixture, so screen and emulator are set up again each time. start()
    // leaves wrap as it was, so the case with ESC v, which stands last, would carry wrap into any
    // case added after it.
    screen.clear();
    prefill();
    emu.start(Screen::kCols, false);
    feed("\033p" + b.input + "\033q");
    // The message drops the leading ESC, so each input in the list has to begin with one.
    EXPECT_EQ(screen.cell(b.row, b.col), (Cell{' ', kAttrReverse})) << b.input.substr(1);
    EXPECT_EQ(screen.cell(24, 0), (Cell{'s', kAttrNormal})) << b.input.substr(1);
  }
}

TEST_F(TerminalTest, ClearScreenInReverseVideoLeavesWholeAreaReverse) {
  prefill();
  feed("\033p\033E");
  // ASSERT stops at the first wrong cell; EXPECT could report up to 1920 of them.
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(screen.cell(r, c), (Cell{' ', kAttrReverse}));
  EXPECT_EQ(screen.cell(24, 79).attr, kAttrNormal);
}

TEST_F(TerminalTest, CharactersTakeTheCurrentAttribute) {
  feed("\033pA\033qB");
  EXPECT_EQ(screen.cell(0, 0), (Cell{'A', kAttrReverse}));
  EXPECT_EQ(screen.cell(0, 1), (Cell{'B', kAttrNormal}));
}

TEST_F(TerminalTest, DeleteCharacterKeepsAttributeOfLastCell) {
  // Only the last cell is reverse while the current attribute stays normal, so the test can tell
  // which of the two the new blank takes.
  put_text(0, 79, "Z", kAttrReverse);
  feed("\033N");
  EXPECT_EQ(screen.cell(0, 78), (Cell{'Z', kAttrReverse}));
  // Unlike the other blanking actions, which use the current attribute, the cell freed at the end
  // of the row keeps the attribute it had.
  EXPECT_EQ(screen.cell(0, 79), (Cell{' ', kAttrReverse}));
}

TEST_F(TerminalTest, DebugShowsControlCharactersAsCaretAndLetter) {
  emu.params().debug = true;
  std::string copy;
  // The length is given because the text contains a NUL, which would otherwise end it after two
  // characters. Each control character is shown as '^' and the character 40h above it: 01h gives
  // 'A', 1Fh gives '_', 00h gives '@'.
  emu.display(std::string("\x01\x1f\0", 3), &copy);
  EXPECT_EQ(screen.row_trimmed(0), "^A^_^@");
  EXPECT_EQ(copy, std::string("\x01^A\x1f^_\0^@", 9));  // what the log gets
  emu.params().debug = false;
  feed("\x01");
  // Three pairs left the cursor on column 6; with debug off a control character adds nothing, so
  // it is still there.
  EXPECT_EQ(emu.col(), 6);
}

// What the log and the printer get: every character, and what the
// emulator feeds back in its place, however the text is cut into runs.
TEST_F(TerminalTest, TheCopyHoldsWhatTheEmulatorFeedsBack) {
  std::string copy;
  // The copy holds x twice, as the byte that came in and as the one fed back, while the screen
  // shows it once.
  emu.display(std::string_view("\033x"), &copy);
  EXPECT_EQ(copy, "\033xx");  // no sequence: the x is shown again
  EXPECT_EQ(screen.row_trimmed(0), "x");

  // display() appends to the copy, so it has to be emptied between the parts of the test.
  copy.clear();
  emu.display('\t', &copy);
  EXPECT_EQ(copy, "\t" + spaces(7));  // from column 1 to the stop at 8
  EXPECT_EQ(emu.col(), 8);

  // Near the end with wrap off the spaces stop when the cursor stops.
  feed("\033w\033Y l");
  copy.clear();
  // The 'a' goes to column 76 and the tab's spaces to 77, 78 and 79. The third space cannot move
  // the cursor on, which ends the tab after three spaces instead of at a stop.
  emu.display(std::string_view("a\tb\033"), &copy);
  // Completes the ESC from the call before. A sequence that is recognised feeds nothing back, so
  // the copy gains just its own bytes, even when they arrive in two calls.
  emu.display(std::string_view("Yxy"), &copy);
  EXPECT_EQ(copy, "a\t" + spaces(3) + "b\033Yxy");
}

TEST_F(TerminalTest, IdentifyRepliesThroughTheHooks) {
  feed("\033Z");
  EXPECT_EQ(hooks.sent, "\033/K");
  // The reply goes to the host side only; without local echo none of it appears on the screen.
  EXPECT_EQ(screen.row_trimmed(0), "");
}

TEST_F(TerminalTest, BellSoundsTheBellTone) {
  feed("\a");
  // Changed between two bells to show that the tone is read when the bell sounds, so the first one
  // still has the default 2DCh.
  emu.params().bell_tone = 0x400;
  feed("\a");
  EXPECT_EQ(hooks.bells, (std::vector<uint16_t>{0x2DC, 0x400}));
  EXPECT_EQ(emu.col(), 0);
}

TEST_F(TerminalTest, StartWithoutSavedScreenResetsAndTakesScreenCursor) {
  feed("\033p\033@\033");  // reverse, insert, and an ESC cut off
  screen.set_cursor(24, 79);
  emu.start(Screen::kCols, false);
  EXPECT_EQ(emu.attr(), kAttrNormal);
  EXPECT_FALSE(emu.insert_mode());
  EXPECT_EQ(emu.state(), Heath19Parser::State::kNormal);
  EXPECT_EQ(emu.row(), 23);  // line 25 is not the terminal's
  EXPECT_EQ(emu.col(), 79);
  EXPECT_EQ(screen.cursor_row(), 23);
}

TEST_F(TerminalTest, StartWithSavedScreenKeepsCursorAttributeAndState) {
  prefill();
  // Wrap, reverse and insert on, the cursor to row 5 and column 10, and an ESC left waiting for
  // its letter.
  feed("\033v\033p\033@\033Y%*\033");
  screen.set_cursor(0, 0);  // other commands moved the cursor
  emu.start(Screen::kCols, true);
  EXPECT_EQ(emu.row(), 5);
  EXPECT_EQ(emu.col(), 10);
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(emu.attr(), kAttrReverse);
  // Insert mode is the exception: it is switched off even when the saved screen is kept.
  EXPECT_FALSE(emu.insert_mode());
  EXPECT_TRUE(emu.wrap());
  feed("K");  // finishes the ESC of the last loop: erase to end of line
  // Erasing begins at column 10, so the text at the start of the row stays.
  EXPECT_EQ(screen.row_trimmed(5), "r05");
  EXPECT_EQ(screen.cell(5, 10), (Cell{' ', kAttrReverse}));
  // Wrap is never reset, not even without a saved screen.
  emu.start(Screen::kCols, false);
  EXPECT_TRUE(emu.wrap());
}

TEST_F(TerminalTest, NarrowScreenKeepsEverythingInsideItsColumns) {
  put_text(0, 40, "outside");
  put_text(1, 40, "outside");
  emu.start(40, false);
  EXPECT_EQ(emu.columns(), 40);
  // Of 41 digits, 40 fill row 0 and the last, '0', wraps to row 1. Then row 0 is erased up to
  // column 39, and the column byte 7Fh, which asks for column 95, is held on 39.
  feed("\033v" + digits(41) + "\033H\033K\033Y \x7f");
  EXPECT_EQ(screen.row_trimmed(0), spaces(40) + "outside");
  EXPECT_EQ(screen.row_trimmed(1), "0" + spaces(39) + "outside");
  EXPECT_EQ(emu.col(), 39);
}

// Whatever the bytes, the emulator stays inside its area: line 25 and the
// columns beyond the area keep their contents and the cursor stays inside.
TEST(Heath19Bounds, RandomBytesNeverLeaveTheTerminalArea) {
  // A width or height of 1 makes the first column or row also the last, where wrapping, tabs and
  // scrolling meet their limits at once.
  const int widths[] = {80, 40, 13, 1};
  const int heights[] = {24, 7, 1};
  // mt19937 gives the same numbers for the same seed everywhere, so a failure can be repeated.
  std::mt19937 rng(19);
  const std::string favoured = "\033YL[0123456789;?@ABCDEFHIJKMNOZpqvw\t\r\n\b\a ";
  for (int width : widths) {
    for (int height : heights) {
      Screen screen;
      Rollback rollback;
      RecordingHooks hooks;
      Heath19 emu(screen, rollback, hooks);
      // Cells outside the area get a mark before the run, and the loop after it looks for the same
      // mark.
      for (int r = 0; r < Screen::kRows; ++r)
        for (int c = 0; c < Screen::kCols; ++c)
          if (r >= height || c >= width) screen.put(r, c, Cell{'#', 0x1F});
      // The height has to be set before start(), which places the cursor inside the area. Debug
      // makes control characters print as well, so more of the input writes to the screen.
      emu.params().rows = height;
      emu.params().debug = true;
      emu.start(width, false);
      for (int i = 0; i < 200000; ++i) {
        uint8_t b = static_cast<uint8_t>(rng());
        // Odd bytes, about half, are replaced so that real sequences occur often. The string has
        // 41 characters, and as that is an odd number the odd bytes still reach every index: 43 %
        // 41 = 2 picks 'L'. With an even length only the odd indices would be chosen.
        if (b & 1) b = static_cast<uint8_t>(favoured[b % favoured.size()]);
        emu.display(b);
        // Mixes in a random roll key 40 times per area, so that rolling back and forth is also
        // held to the area's bounds.
        if (i % 5000 == 0) emu.roll(static_cast<RollKey>(rng() % 6));
        ASSERT_LT(emu.row(), height);
        ASSERT_LT(emu.col(), width);
      }
      for (int r = 0; r < Screen::kRows; ++r) {
        for (int c = 0; c < Screen::kCols; ++c) {
          if (r < height && c < width) continue;
          ASSERT_EQ(screen.cell(r, c), (Cell{'#', 0x1F}))
              << width << "x" << height << " at " << r << "," << c;
        }
      }
    }
  }
}

}  // namespace
// Runs of text are written a row at a time; that must leave the same
// screen, cursor, state and roll-back as the same bytes one at a time, in
// every mode (wrap, insert, reverse video, narrow areas, escapes split
// between calls).
TEST(Heath19Runs, SameResultAsOneCharacterAtATime) {
  std::mt19937 rng(23);
  // A lone ESC takes the first character of whatever piece follows as its letter, which produces
  // sequences not listed here.
  const std::string pieces[] = {"the quick ", "brown fox ", "x",     "0123456789012345678901234567",
                                "\r\n",       "\n",         "\r",    "\t",
                                "\b",         "\033v",      "\033w", "\033@",
                                "\033O",      "\033p",      "\033q", "\033K",
                                "\033J",      "\033L",      "\033M", "\033N",
                                "\033E",      "\033H",      "\033I", "\033Y",
                                "\033[2L",    "\033[M",     "\033",  "\x7f~",
                                "\x01"};
  for (int round = 0; round < 60; ++round) {
    std::string stream;
    while (stream.size() < 6000) {
      stream += pieces[rng() % std::size(pieces)];
      // An address needs two more bytes. They ask for rows 0 to 29 and columns 0 to 89, so some
      // lie beyond even the full 24 x 80 area.
      if (stream.size() >= 2 && stream.compare(stream.size() - 2, 2, "\033Y") == 0) {
        stream += static_cast<char>(0x20 + rng() % 30);
        stream += static_cast<char>(0x20 + rng() % 90);
      }
    }
    // Every third round has full width and every fourth full height, so rounds 0, 12, 24, 36 and
    // 48 run at 80 x 24. The others draw from 1 to 80 and 1 to 24.
    const int width = round % 3 == 0 ? 80 : 1 + static_cast<int>(rng() % 80);
    const int height = round % 4 == 0 ? 24 : 1 + static_cast<int>(rng() % 24);

    // Each emulator has its own screen, roll-back and hooks, so neither can affect the other's
    // result.
    Screen runs_screen, chars_screen;
    Rollback runs_rollback, chars_rollback;
    RecordingHooks runs_hooks, chars_hooks;
    Heath19 runs(runs_screen, runs_rollback, runs_hooks);
    Heath19 chars(chars_screen, chars_rollback, chars_hooks);
    for (Heath19* e : {&runs, &chars}) {
      e->params().rows = height;
      e->start(width, false);
    }
    for (size_t at = 0; at < stream.size();) {
      // Between 1 and 200 bytes, but no more than are left, so calls end at arbitrary places, also
      // inside a sequence.
      size_t n = std::min<size_t>(1 + rng() % 200, stream.size() - at);
      runs.display(std::string_view(stream).substr(at, n));
      for (size_t k = at; k < at + n; ++k) chars.display(static_cast<uint8_t>(stream[k]));
      at += n;
    }
    for (int r = 0; r < Screen::kRows; ++r)
      for (int c = 0; c < Screen::kCols; ++c)
        ASSERT_EQ(runs_screen.cell(r, c), chars_screen.cell(r, c))
            << "round " << round << " at " << r << "," << c;
    ASSERT_EQ(runs.row(), chars.row()) << round;
    ASSERT_EQ(runs.col(), chars.col()) << round;
    ASSERT_EQ(runs_screen.cursor_row(), chars_screen.cursor_row()) << round;
    ASSERT_EQ(runs_screen.cursor_col(), chars_screen.cursor_col()) << round;
    ASSERT_EQ(runs.state(), chars.state()) << round;
    ASSERT_EQ(runs.attr(), chars.attr()) << round;
    // Only the number of lines is compared here; Outcome, further down, compares their contents.
    ASSERT_EQ(runs_rollback.upper().count(), chars_rollback.upper().count()) << round;
    ASSERT_EQ(runs_hooks.sent, chars_hooks.sent) << round;
  }
}

}  // namespace tolvar::test

namespace tolvar::test {
namespace {

// Everything a stream leaves behind, for comparing two ways of feeding it.
struct Outcome {
  std::vector<Cell> cells;
  std::vector<ScreenLine> rolled_off;  // newest first
  int row, col, screen_row, screen_col;
  Heath19Parser::State state;
  uint8_t attr;
  bool insert, wrap;
  std::string sent;
  std::vector<uint16_t> bells;
  // Compares every member, so a member added here takes part at once and outcome() has to fill it;
  // the plain numbers and flags have no starting value.
  bool operator==(const Outcome&) const = default;
};

// The reply shown too under local echo, as the display path shows it.
class EchoingHooks : public RecordingHooks {
 public:
  // The emulator calls this while it is still inside display(), so with echo on, display() is
  // entered again for each reply byte before the outer call returns.
  void reply(uint8_t c) override {
    RecordingHooks::reply(c);
    if (echo_to != nullptr) echo_to->display(c);
  }
  // Not owned; null means no local echo.
  Heath19* echo_to = nullptr;
};

// With local echo the hooks hold the address of this object's emulator, so the object has to stay
// where it was built.
class Emulated {
 public:
  Emulated(int width, int height, bool debug, bool local_echo) {
    emu_.params().rows = height;
    emu_.params().debug = debug;
    if (local_echo) hooks_.echo_to = &emu_;
    // Each cell differs from its neighbours, since the letter is 'a' + (r + c) % 26. Text moved by
    // one row or one column therefore shows up in the comparison, which blank rows would hide.
    for (int r = 0; r < Screen::kRows; ++r)
      for (int c = 0; c < Screen::kCols; ++c)
        screen_.put(r, c, Cell{static_cast<uint8_t>('a' + (r + c) % 26), kAttrNormal});
    emu_.start(width, false);
  }
  Heath19& emu() { return emu_; }

  Outcome outcome() const {
    Outcome o;
    for (int r = 0; r < Screen::kRows; ++r)
      for (int c = 0; c < Screen::kCols; ++c) o.cells.push_back(screen_.cell(r, c));
    // Popping empties a ring, so the lines are taken from a copy and the roll-back itself stays as
    // it is.
    LineRing ring = rollback_.upper();
    for (ScreenLine line; ring.pop(line);) o.rolled_off.push_back(line);
    o.row = emu_.row();
    o.col = emu_.col();
    o.screen_row = screen_.cursor_row();
    o.screen_col = screen_.cursor_col();
    o.state = emu_.state();
    o.attr = emu_.attr();
    o.insert = emu_.insert_mode();
    o.wrap = emu_.wrap();
    o.sent = hooks_.sent;
    o.bells = hooks_.bells;
    return o;
  }

 private:
  Screen screen_;
  Rollback rollback_;
  EchoingHooks hooks_;
  // Declared last because it is built from references to the three members above, and so it is
  // also destroyed before them.
  Heath19 emu_{screen_, rollback_, hooks_};
};

// A stream of every kind of sequence, each complete sequence taken whole
// when a buffer holds it: cursor addresses with any bytes (control
// characters, ESC, values past the area), numeric sequences with long
// counts and with "?", characters after ESC that are no sequence letter,
// ESC ESC, identify, and text in insert mode and in reverse video.
std::string every_sequence_stream(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  // An unfinished "ESC [" runs on into the next piece, so digits there become its count. The count
  // of sixteen digits and the one of 260 go beyond what 8 bits or a short buffer would hold.
  const std::string pieces[] = {"the quick ",
                                "brown fox ",
                                "0123456789012345678901234567890123456789",
                                "\r\n",
                                "\n",
                                "\r",
                                "\t",
                                "\b",
                                "\a",
                                "\x01",
                                "\x1f",
                                "\x7f",
                                "\033v",
                                "\033w",
                                "\033@",
                                "\033O",
                                "\033p",
                                "\033q",
                                "\033K",
                                "\033J",
                                "\033L",
                                "\033M",
                                "\033N",
                                "\033E",
                                "\033H",
                                "\033I",
                                "\033A",
                                "\033B",
                                "\033C",
                                "\033D",
                                "\033F",
                                "\033G",
                                "\033<",
                                "\033Z",
                                "\033x",
                                "\033\033",
                                "\033\r",
                                "\033[",
                                "\033[2L",
                                "\033[M",
                                "\033[0L",
                                "\033[12M",
                                "\033[1;2H",
                                "\033[?4h",
                                "\033[?\033\033",
                                "\033[0000000000000003L",
                                "\033[260L",
                                "\033[\nM"};
  std::string s;
  while (s.size() < size) {
    if (rng() % 6 == 0) {
      s += "\033Y";
      for (int i = 0; i < 2; ++i) {
        // Of eight draws, one on average gives any control character and one gives ESC; the rest
        // give 20h to 83h, which ask for rows or columns 0 to 99.
        const uint32_t kind = rng() % 8;
        s += static_cast<char>(kind == 0 ? rng() % 0x20 : kind == 1 ? 0x1B : 0x20 + rng() % 100);
      }
    } else {
      s += pieces[rng() % std::size(pieces)];
    }
  }
  // The last piece is never cut, so the stream can be a little longer than the size asked for.
  return s;
}

// The stream given whole, split in two at every offset, and one character
// at a time must all leave the same screen, cursor, state, roll-back and
// replies, in areas of every shape and with debug and local echo.
TEST(Heath19Sequences, WholeSplitAtEveryOffsetAndOneAtATimeAgree) {
  struct Setup {
    int width, height;
    bool debug, local_echo;
  };
  const Setup setups[] = {
      {80, 24, false, false}, {13, 5, true, false}, {80, 1, false, true}, {41, 24, true, true}};
  // Goes up by one per setup, so each area gets a stream of its own.
  uint32_t seed = 31;
  for (const Setup& su : setups) {
    const std::string stream = every_sequence_stream(seed++, 1500);
    Emulated reference(su.width, su.height, su.debug, su.local_echo);
    // Fed through the overload for a single character, so no run of text or whole sequence is ever
    // in one buffer.
    for (char c : stream) reference.emu().display(static_cast<uint8_t>(c));
    const Outcome expected = reference.outcome();

    Emulated whole(su.width, su.height, su.debug, su.local_echo);
    whole.emu().display(stream);
    // Compared as a plain truth value, so a failure prints the area and offset instead of a dump
    // of every cell.
    ASSERT_TRUE(whole.outcome() == expected) << su.width << "x" << su.height << ", whole";

    // Both ends are included, so the first and the last split pass an empty buffer, which must
    // change nothing.
    for (size_t at = 0; at <= stream.size(); ++at) {
      Emulated split(su.width, su.height, su.debug, su.local_echo);
      split.emu().display(std::string_view(stream).substr(0, at));
      split.emu().display(std::string_view(stream).substr(at));
      ASSERT_TRUE(split.outcome() == expected)
          << su.width << "x" << su.height << ", split at " << at << " of " << stream.size();
    }
  }
}

// Each sequence cut off by the end of a buffer waits in its state for the
// next one, and then acts as if it had come whole.
TEST(Heath19Sequences, ASequenceCutOffWaitsForTheNextBuffer) {
  struct Cut {
    std::string first, second;
    // The state after the first part; row and col are the cursor after both.
    Heath19Parser::State between;
    int row, col;
  };
  // With '%' for row 5 and '*' for column 10, every cut of the address must end at 5, 10. After
  // "ESC [ ?" two characters are dropped wherever the cut falls, so of "4hX" only the X is shown
  // and AB plus X leaves column 3.
  const Cut cuts[] = {
      {"\033", "Y%*", Heath19Parser::State::kEscape, 5, 10},
      {"\033Y", "%*", Heath19Parser::State::kCursorAddress, 5, 10},
      {"\033Y%", "*", Heath19Parser::State::kCursorAddress, 5, 10},
      {"AB\033[1", "2L", Heath19Parser::State::kNumeric, 0, 2},
      {"AB\033[?", "4hX", Heath19Parser::State::kSkip, 0, 3},
      {"AB\033[?4", "hX", Heath19Parser::State::kSkip, 0, 3},
      {"\033", "xy", Heath19Parser::State::kEscape, 0, 2},
  };
  for (const Cut& cut : cuts) {
    // A new emulator for each cut, so cursor and state start from the beginning.
    Emulated e(80, 24, false, false);
    e.emu().display(cut.first);
    EXPECT_EQ(e.emu().state(), cut.between) << cut.first;
    e.emu().display(cut.second);
    EXPECT_EQ(e.emu().state(), Heath19Parser::State::kNormal) << cut.first;
    EXPECT_EQ(e.emu().row(), cut.row) << cut.first;
    EXPECT_EQ(e.emu().col(), cut.col) << cut.first;
  }
}

}  // namespace
}  // namespace tolvar::test
