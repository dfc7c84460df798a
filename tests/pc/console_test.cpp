// The screen model, console text, the screen primitives and key codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "pc/keys.h"
#include "pc/linux/linux_console.h"
#include "pc/test_console.h"
#include "pc/video.h"

namespace tolvar {
namespace {

// "a" and "b" fill columns 78 and 79 of the last row, and "c" has no row left to go to. The whole
// screen moves up by one, which puts "ab" on row 23 and "c" at the start of row 24. The "T" on row
// 0 is there to show that the top row moves as well.
TEST(Screen, TeletypeWrapsAndScrollsTheWholeScreen) {
  Screen s;
  s.put(0, 0, Cell{'T', kAttrNormal});
  s.set_cursor(24, 78);
  for (char c : std::string("abc")) s.teletype(static_cast<uint8_t>(c));
  EXPECT_EQ(s.cell(23, 78).ch, 'a');
  EXPECT_EQ(s.cell(23, 79).ch, 'b');
  EXPECT_EQ(s.cell(24, 0).ch, 'c');
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.cursor_col(), 1);
  EXPECT_EQ(s.row_trimmed(0), "");  // T scrolled off
}

TEST(Screen, WindowScrollsMoveOnlyTheWindow) {
  Screen s;
  for (int r = 0; r < 5; ++r) s.put(r, 1, Cell{static_cast<uint8_t>('0' + r), kAttrNormal});
  // Rows 1 to 3 of column 1 hold 1, 2, 3 and become 2, 3 and a blank in the given attribute. Rows
  // 0 and 4 lie just outside the window and must stay.
  s.scroll_up(1, 1, 3, 1, 1, kAttrReverse);
  EXPECT_EQ(s.row_text(0)[1], '0');
  EXPECT_EQ(s.row_text(1)[1], '2');
  EXPECT_EQ(s.row_text(2)[1], '3');
  EXPECT_EQ(s.cell(3, 1), (Cell{' ', kAttrReverse}));
  EXPECT_EQ(s.row_text(4)[1], '4');
  // Two lines down over rows 0 to 4: the 0 from row 0 arrives on row 2, and rows 0 and 1 are
  // blanked.
  s.scroll_down(0, 1, 4, 1, 2, kAttrNormal);
  EXPECT_EQ(s.row_text(2)[1], '0');
  EXPECT_EQ(s.row_text(0)[1], ' ');
  // Out-of-range coordinates are clamped, never written past the screen.
  s.blank(-5, -5, 100, 100, kAttrReverse);
  EXPECT_EQ(s.cell(24, 79).attr, kAttrReverse);
  // One past the last row and column. The write does not read back; a cell off the screen gives a
  // blank.
  s.put(25, 80, Cell{'x', 0});
  EXPECT_EQ(s.cell(25, 80).ch, ' ');
}

// Whole-row scrolls reorder the rows instead of copying them: every scroll,
// blank and write must read back as on a screen of cells copied one by one.
TEST(Screen, ScrollsAgreeWithCopyingEveryCell) {
  using Grid = std::array<std::array<Cell, Screen::kCols>, Screen::kRows>;
  // A fixed seed gives the same steps on every run, so the step number in a failure can be reached
  // again.
  std::mt19937 rng(31);
  Screen s;
  // The model starts from default cells, and the first comparison follows a single step, so a
  // default Cell must equal a cell of a new Screen.
  Grid g{};
  auto cell_at = [&](int r, int c) -> Cell& {
    return g[static_cast<size_t>(r)][static_cast<size_t>(c)];
  };
  for (int step = 0; step < 20000; ++step) {
    // Drawn independently, so top can lie below bottom, and left beyond right. Such a window must
    // leave the screen as it is, which the early breaks below express.
    const int top = static_cast<int>(rng() % 25), bottom = static_cast<int>(rng() % 25);
    // Half of the windows span all 80 columns, so that whole-row scrolls and partial ones mix on
    // the same screen.
    const bool whole = rng() % 2 == 0;
    const int left = whole ? 0 : static_cast<int>(rng() % 80);
    const int right = whole ? 79 : static_cast<int>(rng() % 80);
    const int lines = static_cast<int>(rng() % 5);
    const uint8_t attr = static_cast<uint8_t>(rng());
    const int height = bottom - top + 1;
    auto blank_ref = [&](int t, int b) {
      for (int r = t; r <= b; ++r)
        for (int c = left; c <= right; ++c) cell_at(r, c) = Cell{' ', attr};
    };
    switch (rng() % 4) {
      case 0:
        s.scroll_up(top, left, bottom, right, lines, attr);
        if (top > bottom || left > right) break;
        // Zero lines means blanking the whole window, and so does a count that reaches its height.
        // For rows 3 to 5, the counts 0, 3 and 4 all end the same way.
        if (lines == 0 || lines >= height) {
          blank_ref(top, bottom);
        } else {
          // Copied from the top down, so a row is read before it is overwritten. For rows 2 to 6
          // and two lines, rows 2 to 4 take 4 to 6, then 5 and 6 are blanked.
          for (int r = top; r + lines <= bottom; ++r)
            for (int c = left; c <= right; ++c) cell_at(r, c) = cell_at(r + lines, c);
          blank_ref(bottom - lines + 1, bottom);
        }
        break;
      case 1:
        s.scroll_down(top, left, bottom, right, lines, attr);
        if (top > bottom || left > right) break;
        if (lines == 0 || lines >= height) {
          blank_ref(top, bottom);
        } else {
          // The mirror image runs from the bottom up for the same reason.
          for (int r = bottom; r - lines >= top; --r)
            for (int c = left; c <= right; ++c) cell_at(r, c) = cell_at(r - lines, c);
          blank_ref(top, top + lines - 1);
        }
        break;
      case 2: {
        const int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 80);
        // Up to 89 characters, more than a row holds. Text past column 79 is cut off and does not
        // run on into the next row.
        const int n = static_cast<int>(rng() % 90);
        std::string text;
        for (int k = 0; k < n; ++k) text += static_cast<char>('a' + rng() % 26);
        s.put_text(r, c, reinterpret_cast<const uint8_t*>(text.data()), n, attr);
        for (int k = 0; k < n && c + k < 80; ++k)
          cell_at(r, c + k) = Cell{static_cast<uint8_t>(text[static_cast<size_t>(k)]), attr};
        break;
      }
      default: {
        const int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 80);
        const int from = static_cast<int>(rng() % 80), to = static_cast<int>(rng() % 80);
        const int n = static_cast<int>(rng() % 81);
        s.put(r, c, Cell{static_cast<uint8_t>('A' + rng() % 26), attr});
        // Taken from the screen because the letter was drawn inside the call above, and a second
        // draw would give another one.
        cell_at(r, c) = s.cell(r, c);
        s.move_cells(r, from, to, n);
        // The move is cut so that neither source nor target passes column 79: from 70 to 10 with n
        // of 81 moves 10 cells.
        const int count = std::min({n, 80 - from, 80 - to});
        // A copy of the row, so that overlapping moves read the old cells, as move_cells must.
        std::array<Cell, Screen::kCols> row = g[static_cast<size_t>(r)];
        for (int k = 0; k < count; ++k) cell_at(r, to + k) = row[static_cast<size_t>(from + k)];
      }
    }
    // All cells are compared after each step, so a stray write outside the window is caught at the
    // step that made it.
    for (int r = 0; r < Screen::kRows; ++r)
      for (int c = 0; c < Screen::kCols; ++c)
        ASSERT_EQ(s.cell(r, c), cell_at(r, c)) << "step " << step << " at " << r << "," << c;
  }
}

// The tab goes from column 2 to column 8, leaving six blanks on the screen. The plain text keeps
// the tab itself and drops the bell.
TEST(Console, TabMovesToTheNextMultipleOfEightAndBelRings) {
  TestConsole con;
  con.out("ab\tc\x07");
  EXPECT_EQ(con.screen().row_trimmed(0), "ab      c");
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(con.plain_text(), "ab\tc");
}

TEST(PlainText, KeepsTextAndDropsCursorMovement) {
  struct {
    const char* written;
    const char* plain;
  } cases[] = {
      {"\r\nTolvar-MS>help\r\r\nX", "\nTolvar-MS>help\nX"},
      {"se \b \b\r\n", "se\n"},   // rub-out of an echoed space
      {"abc\b\bX\r\n", "aXc\n"},  // overwriting a character
      {"a\x01\x1b"
       "b\r\n",
       "ab\n"},                    // no control codes
      {"ab\t\t\r\n", "ab\t\t\n"},  // tabs are text
      // Nor the 8-bit ones, alone or in UTF-8; other UTF-8 characters stay whole.
      {"a\x9b[31mb\x85\x90\r\n", "a[31mb\n"},
      {"\xc2\x9b" "1m\xc2\x85\xc2\xa0\r\n", "1m\xc2\xa0\n"},
      {"caf\xc3\xa9 \xe2\x82\xac \xc3\x9c\xf0\x9f\x98\x80\r\n",
       "caf\xc3\xa9 \xe2\x82\xac \xc3\x9c\xf0\x9f\x98\x80\n"},
      // A broken character is bytes as they came, less the control codes.
      {"\xc3" "A\xe2\x82" "B\xa9\xe9\r\n", "\xc3" "A\xe2" "B\xa9\xe9\n"},
  };
  for (const auto& c : cases) {
    PlainText t;
    // Stops at the zero byte, so no case can contain one. In the broken characters, 0x82 goes
    // because it lies in the control range 0x80 to 0x9F, while 0xE2, 0xA9 and 0xE9 stay.
    for (const char* p = c.written; *p; ++p) t.put(static_cast<uint8_t>(*p));
    EXPECT_EQ(t.take(true), c.plain) << c.written;
  }
}

// What follows a cleared screen starts on a line of its own.
TEST(PlainText, ClearingTheScreenEndsTheUnfinishedLine) {
  TestConsole con;
  con.out("\r\n?Warning: Unrecognized baud rate");
  con.clear_screen();
  con.out("Entering server mode\r\n");
  // The line before this is already finished, so clearing adds no empty line to the plain text.
  con.clear_screen();
  con.out("Next");
  EXPECT_EQ(con.plain_text(), "\n?Warning: Unrecognized baud rate\nEntering server mode\nNext");
}

TEST(PlainText, APromptGoesOutBeforeItsLineEnds) {
  PlainText t;
  for (char c : std::string("\r\nT>")) t.put(static_cast<uint8_t>(c));
  // take(true) also gives the unfinished line. Later calls leave out what has been given, so the
  // next one returns "exit" without the prompt.
  EXPECT_EQ(t.take(true), "\nT>");
  for (char c : std::string("exit\r\n")) t.put(static_cast<uint8_t>(c));
  EXPECT_EQ(t.take(false), "exit\n");
  // Changing text already sent starts a new line rather than garbling it.
  for (char c : std::string("T>abc")) t.put(static_cast<uint8_t>(c));
  EXPECT_EQ(t.take(true), "T>abc");
  // This rewrites text that take() has already handed over and that cannot be called back, hence
  // the newline in front of what follows.
  t.put('\r');
  t.erase_to_end();
  for (char c : std::string("T>x\r\n")) t.put(static_cast<uint8_t>(c));
  EXPECT_EQ(t.take(false), "\nT>x\n");
}

// Fifteen line feeds make 16 lines, and 17 rows, 0 to 16, turn reverse. Column 40 is checked
// because the text puts nothing there. The cursor ends on the last row.
TEST(Video, ShowTextAtTopBlanksOneRowMoreThanItsLines) {
  TestConsole con;
  Video v(con);
  v.show_text_at_top(std::string(15, '\n'));
  for (int r = 0; r <= 16; ++r) EXPECT_EQ(con.screen().cell(r, 40).attr, kAttrReverse) << r;
  EXPECT_EQ(con.screen().cell(17, 40).attr, kAttrNormal);
  EXPECT_EQ(con.screen().cursor_row(), 24);
  EXPECT_EQ(con.screen().cursor_col(), 0);
}

TEST(Video, Line25MessageAndClearing) {
  TestConsole con;
  Video v(con);
  v.show_line25_message("Hello");
  EXPECT_EQ(con.screen().row_trimmed(24), "Hello");
  // Column 70 is far beyond "Hello", so this shows that the message colours the full row.
  EXPECT_EQ(con.screen().cell(24, 70).attr, kAttrReverse);
  v.clear_line25();
  EXPECT_EQ(con.screen().cell(24, 0), (Cell{' ', kAttrNormal}));
  con.screen().put(3, 79, Cell{'z', kAttrReverse});
  con.screen().put(3, 78, Cell{'y', kAttrReverse});
  // Clearing starts with the cursor's own cell. In column 79 that is the only one, and the "y"
  // beside it stays until rub_out() steps back onto it.
  v.set_cursor(3, 79);
  v.clear_to_end_of_line();
  EXPECT_EQ(con.screen().cell(3, 79), (Cell{' ', kAttrNormal}));
  EXPECT_EQ(con.screen().cell(3, 78).ch, 'y');
  v.set_cursor(3, 79);
  v.rub_out();
  EXPECT_EQ(con.screen().cell(3, 78).ch, ' ');
  EXPECT_EQ(con.screen().cursor_col(), 78);
}

TEST(Video, DecimalText) {
  struct {
    uint16_t value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {1200, "1200"}, {65535, "65535"}};
  for (const auto& c : cases) {
    // Starts non-empty because decimal_text appends to the string and must not replace it.
    std::string s = "x";
    decimal_text(c.value, s);
    EXPECT_EQ(s, std::string("x") + c.text);
  }
}

TEST(Keys, AsciiMapsToUsKeyboardScanCodes) {
  struct {
    uint8_t ch;
    KeyEvent key;
  } cases[] = {
      {'a', {'a', 0x1E, 0}},          {'A', {'A', 0x1E, kShiftBit}}, {'1', {'1', 0x02, 0}},
      {'!', {'!', 0x02, kShiftBit}},  {'\r', {'\r', 0x1C, 0}},       {0x1B, {0x1B, 0x01, 0}},
      {0x03, {0x03, 0x2E, kCtrlBit}}, {0x08, {0x08, 0x0E, 0}},       {' ', {' ', 0x39, 0}},
      {'?', {'?', 0x35, kShiftBit}},  {'+', {'+', 0x0D, kShiftBit}},
  };
  for (const auto& c : cases) EXPECT_EQ(key_of_ascii(c.ch), c.key) << int(c.ch);
  // The code is the scan code plus 512 for Shift or 1024 for Ctrl: 0x3B is 59, and 59 + 512 = 571;
  // 0x0E is 14, and 14 + 1024 = 1038. The 0x7F character adds nothing to it.
  EXPECT_EQ((KeyEvent{0, 0x3B, kShiftBit}).code(), 571);
  EXPECT_EQ((KeyEvent{0x7F, 0x0E, kCtrlBit}).code(), 1038);
}

TEST(Startup, DriveCheck) {
  EXPECT_EQ(startup_drive_check(true), "");
  EXPECT_EQ(startup_drive_check(false), "\r\n?Warning: System has no disk drives");
}

TEST(PlainConsole, ReadsNoMoreThanTheKeyQueueHoldsAndLeavesTheRestInThePipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const size_t extra = 1000;
  std::string input(Console::kKeyQueueSize + extra, 'a');
  // Written in full before anything reads, so the input has to fit the pipe's own buffer, or
  // write() would block the test.
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  auto con = linux_pc::make_plain_console(fds[0], -1);
  con->read_input();
  EXPECT_EQ(con->keys_queued(), Console::kKeyQueueSize);
  EXPECT_EQ(con->input_fd(), -1) << "a full queue is not waited on";
  // Twice the expected rest, so that a console which had taken too few keys would show up as a
  // longer read.
  char buf[2 * extra];
  EXPECT_EQ(read(fds[0], buf, sizeof buf), static_cast<ssize_t>(extra));
  // Room again: reading goes on, and the end of the input is seen.
  while (con->poll_key()) {
  }
  // With the write end closed and the pipe empty, the next read reports the end of the input.
  close(fds[1]);
  con->read_input();
  EXPECT_TRUE(con->input_ended());
  close(fds[0]);
}

// Piped keys are taken in order: a Ctrl-C behind other keys is theirs.
TEST(PlainConsole, TakesACtrlCOnlyWhenItComesNext) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Split in two literals because "c" is a hex digit and would otherwise become part of the \x
  // escape.
  const std::string input = "ab\x03" "c\x03";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  auto con = linux_pc::make_plain_console(fds[0], -1);
  con->read_input();
  // "a" is next in the queue, so the Ctrl-C behind it is not taken. After "a" and "b" are read it
  // is, and just once, as "c" then comes next.
  EXPECT_FALSE(con->take_ctrl_c());
  EXPECT_EQ(con->poll_key()->ascii, 'a');
  EXPECT_EQ(con->poll_key()->ascii, 'b');
  EXPECT_TRUE(con->take_ctrl_c());
  EXPECT_FALSE(con->take_ctrl_c());
  EXPECT_EQ(con->poll_key()->ascii, 'c');
  // If nobody takes it, a Ctrl-C is read as an ordinary key with the value 3.
  EXPECT_EQ(con->poll_key()->ascii, 0x03);
  close(fds[1]);
  close(fds[0]);
}

}  // namespace
}  // namespace tolvar
