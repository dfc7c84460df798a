/*
 * Tests the rings of lines behind roll-back, the keys that roll through them, and the screen kept
 * between connections. Text fed to the emulator scrolls lines into the upper ring; PgDn and Home
 * bring them back at the top while rows leaving the bottom go to the lower ring, and PgUp and End
 * reverse that. The last two tests pair begin_loop with end_loop: a later begin_loop returns true
 * for the port whose screen was saved.
 */
#include "terminal/rollback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/terminal/terminal_fixture.h"

namespace tolvar::test {
namespace {

ScreenLine line_of(char ch) {
  ScreenLine l;
  l.fill(Cell{static_cast<uint8_t>(ch), kAttrNormal});
  return l;
}

TEST(LineRing, FirstLineGoesToSlot1AndPopsNewestFirst) {
  LineRing ring;
  ScreenLine out;
  EXPECT_FALSE(ring.pop(out));
  ring.push(line_of('a'));
  EXPECT_EQ(ring.position(), 1);
  ring.push(line_of('b'));
  ASSERT_TRUE(ring.pop(out));
  EXPECT_EQ(out[0].ch, 'b');
  ASSERT_TRUE(ring.pop(out));
  EXPECT_EQ(out[79].ch, 'a');
  EXPECT_EQ(ring.position(), 0);
  EXPECT_FALSE(ring.pop(out));
}

TEST(LineRing, FullRingOverwritesOldestAndWrapsAroundSlot0) {
  LineRing ring;
  // The 120th push lands in slot 0 and the next ten overwrite slots 1 to 10, which held 0 to 9, so
  // 129 down to 10 are left to pop. Values above 127 survive the trip through char because line_of
  // casts back to uint8_t.
  for (int i = 0; i < 130; ++i) ring.push(line_of(static_cast<char>(i)));
  EXPECT_EQ(ring.count(), 120);
  EXPECT_EQ(ring.position(), 130 % 120);
  ScreenLine out;
  for (int i = 129; i >= 10; --i) {
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out[0].ch, static_cast<uint8_t>(i));
  }
  EXPECT_FALSE(ring.pop(out));
  EXPECT_EQ(ring.count(), 0);
}

// A screen that has had `scrolled` lines "L000", "L001", ... scroll off the
// top: it shows the next 23 lines and a blank bottom row.
class RollbackTest : public TerminalTest {
 protected:
  void scroll_off(int scrolled) {
    // The first 23 line feeds only take the cursor from row 0 to row 23; each one after that
    // scrolls a line off. With scrolled = 3, 26 lines are fed and rows 0 to 22 show L003 to L025.
    for (int i = 0; i < scrolled + 23; ++i) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "L%03d\r\n", i);
      feed(buf);
    }
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(rollback.upper().count(), std::min(scrolled, LineRing::kSlots));
  }
};

TEST_F(RollbackTest, HomeAfter130LinesShowsOldestHeldThenControlPgDnBeeps) {
  scroll_off(130);
  EXPECT_EQ(screen.row_trimmed(0), "L130");
  const auto before = rows_text();
  emu.roll(RollKey::kHome);
  EXPECT_EQ(screen.row_trimmed(0), "L010");  // the 10 oldest were overwritten
  EXPECT_EQ(screen.row_trimmed(23), "L033");
  EXPECT_EQ(rollback.upper().count(), 0);
  // L010 to L152 plus the blank row make 144 lines; 24 are on screen, so 120 wait below.
  EXPECT_EQ(rollback.lower().count(), 120);
  EXPECT_TRUE(hooks.bells.empty());

  const auto at_oldest = rows_text();
  emu.roll(RollKey::kCtrlPageDown);
  EXPECT_EQ(hooks.bells, std::vector<uint16_t>{0x2DC});
  EXPECT_EQ(rows_text(), at_oldest);

  emu.roll(RollKey::kEnd);  // back to the newest text
  EXPECT_EQ(rows_text(), before);
  emu.roll(RollKey::kCtrlPageUp);
  EXPECT_EQ(hooks.bells.size(), 2u);
}

TEST_F(RollbackTest, PgDnThenPgUpLeavesTheScreenAsItWas) {
  scroll_off(50);
  const auto before = rows_text();
  emu.roll(RollKey::kPageDown);
  // A page is 24 lines: 50 - 24 = 26.
  EXPECT_EQ(screen.row_trimmed(0), "L026");
  EXPECT_EQ(screen.row_trimmed(23), "L049");
  EXPECT_EQ(emu.row(), 23);  // rolling never moves the cursor
  emu.roll(RollKey::kPageUp);
  EXPECT_EQ(rows_text(), before);
  EXPECT_EQ(rollback.upper().count(), 50);
  EXPECT_EQ(rollback.lower().count(), 0);
  EXPECT_TRUE(hooks.bells.empty());
}

TEST_F(RollbackTest, ControlKeysRollOneLine) {
  scroll_off(3);
  emu.roll(RollKey::kCtrlPageDown);
  EXPECT_EQ(screen.row_trimmed(0), "L002");
  EXPECT_EQ(screen.row_trimmed(1), "L003");
  emu.roll(RollKey::kCtrlPageUp);
  EXPECT_EQ(screen.row_trimmed(0), "L003");
  EXPECT_EQ(screen.row_trimmed(23), "");
  EXPECT_TRUE(hooks.bells.empty());
}

TEST_F(RollbackTest, EmptyRingsChangeNothingAndPagingIsSilent) {
  scroll_off(5);
  const auto before = rows_text();
  emu.roll(RollKey::kEnd);
  emu.roll(RollKey::kPageUp);
  EXPECT_EQ(rows_text(), before);
  emu.roll(RollKey::kPageDown);  // only 5 lines held: stops there
  EXPECT_EQ(screen.row_trimmed(0), "L000");
  EXPECT_EQ(screen.row_trimmed(5), "L005");
  EXPECT_TRUE(hooks.bells.empty());
}

TEST_F(RollbackTest, TextWhileRolledBackGoesToTheCursorAndLowerRingStays) {
  scroll_off(30);
  emu.roll(RollKey::kPageDown);
  feed("new");
  EXPECT_EQ(screen.row_trimmed(23), "new9");  // cursor row, over the rolled-in "L029"
  // These are L030 to L052 and the blank row; the typed text scrolled nothing, so PgUp can still
  // put them back.
  EXPECT_EQ(rollback.lower().count(), 24);
  emu.roll(RollKey::kPageUp);
  EXPECT_EQ(screen.row_trimmed(0), "L030");
  EXPECT_EQ(screen.row_trimmed(22), "L052");
}

TEST_F(RollbackTest, NarrowScreenRollsOnlyItsColumns) {
  put_text(0, 50, "kept");
  emu.start(40, false);
  scroll_off(2);  // the held lines carry "kept" beyond the area
  // This covers "kept" completely, so a roll that wrote past column 39 would show up as "kept" at
  // column 50.
  put_text(0, 50, "later");
  emu.roll(RollKey::kCtrlPageDown);
  EXPECT_EQ(screen.row_trimmed(0), "L001" + std::string(46, ' ') + "later");
  EXPECT_EQ(screen.row_trimmed(1), "L002");
}

TEST_F(TerminalTest, SecondConnectOnSamePortShowsTheScreenAsLeft) {
  SavedScreen saved;
  ASSERT_FALSE(saved.begin_loop(1, screen));
  emu.start(Screen::kCols, false);
  prefill();
  // ESC Y takes row and column as characters offset by 32: % (37) is row 5, * (42) is column 10,
  // and the four letters leave the cursor at column 14.
  feed("\033Y%*host");
  put_text(Screen::kMessageRow, 0, "mode line");
  saved.end_loop(screen);
  EXPECT_EQ(screen.row_trimmed(Screen::kMessageRow), "");
  const auto left = rows_text();

  // Other commands write over the screen in between.
  screen.clear();
  screen.set_cursor(2, 3);
  for (char c : std::string("Tolvar-MS>status\r\n")) screen.teletype(static_cast<uint8_t>(c));

  ASSERT_TRUE(saved.begin_loop(1, screen));
  emu.start(Screen::kCols, true);
  EXPECT_EQ(rows_text(), left);
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_col(), 14);
}

TEST_F(TerminalTest, ConnectOnOtherPortStartsWithoutRestoring) {
  SavedScreen saved;
  saved.begin_loop(1, screen);
  feed("\033Y%*host");
  saved.end_loop(screen);

  screen.clear();
  screen.set_cursor(7, 9);
  EXPECT_FALSE(saved.begin_loop(0, screen));
  emu.start(Screen::kCols, false);
  EXPECT_EQ(screen.row_trimmed(5), "");
  // Without a restore the emulator starts from the screen's own cursor, not from row 5, column 14,
  // where port 1 left off.
  EXPECT_EQ(emu.row(), 7);
  EXPECT_EQ(emu.col(), 9);
  // From now on the new port's screen counts as saved.
  saved.end_loop(screen);
  EXPECT_TRUE(saved.begin_loop(0, screen));
}

}  // namespace
}  // namespace tolvar::test
