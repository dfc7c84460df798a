// The PC text screen: 25 rows of 80 cells (character, attribute) and a cursor.
// This model is the truth of what is on the screen; consoles render it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tolvar {

inline constexpr uint8_t kAttrNormal = 0x07;
inline constexpr uint8_t kAttrReverse = 0x70;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kAttrNormal;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kMessageRow = 24;  // the 25th line

  Screen() { clear(); }

  // Cells outside the screen read as a blank and are never written.
  // (These three are here, inline, because the terminal calls them for
  // every character it shows.)
  const Cell& cell(int row, int col) const {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return kBlank;
    return line(row)[col];
  }
  void put(int row, int col, Cell c) {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
    line(row)[col] = c;
  }

  // A run of characters with one attribute from (row, col) along the row;
  // what would pass the last column is left out.
  void put_text(int row, int col, const uint8_t* chars, int count, uint8_t attr) {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols || count <= 0) return;
    if (count > kCols - col) count = kCols - col;
    Cell* cell = &line(row)[col];
    for (int i = 0; i < count; ++i) cell[i] = Cell{chars[i], attr};
  }
  // Moves `count` cells of a row from column `from` to column `to` (the
  // ranges may overlap); what would leave the row is left out.
  void move_cells(int row, int from, int to, int count);
  // A whole row of cells.
  const std::array<Cell, kCols>& row_cells(int row) const {
    return line(row < 0 ? 0 : (row >= kRows ? kRows - 1 : row));
  }

  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  // Clamped to the screen.
  void set_cursor(int row, int col) {
    row_ = row < 0 ? 0 : (row >= kRows ? kRows - 1 : row);
    col_ = col < 0 ? 0 : (col >= kCols ? kCols - 1 : col);
  }
  bool cursor_visible() const { return cursor_visible_; }
  void set_cursor_visible(bool on) { cursor_visible_ = on; }

  // The rows the user's terminal has for the screen: all 25, or 24 on a
  // terminal of 24 lines, which leaves one row out: row 24 while it is
  // blank (and the cursor elsewhere), else row 0 while the cursor is on the
  // last row with text above it (the prompt at the bottom), else row 23
  // (the mode line or a question on the last row covers it). The console
  // sets it.
  int shown_rows() const { return shown_rows_; }
  // The last row is a line of its own (CONNECT's: the mode line, its
  // messages and questions), which covers row 23 rather than moving the
  // rows up on a terminal of 24 lines.
  void set_last_row_apart(bool on) { last_row_apart_ = on; }
  void set_shown_rows(int rows) { shown_rows_ = rows < kRows ? kRows - 1 : kRows; }
  // Which row of the screen the terminal's line `line` shows.
  int row_shown_at(int terminal_line) const;

  // Blanks the inclusive rectangle with the attribute. Coordinates are clamped.
  void blank(int top, int left, int bottom, int right, uint8_t attr);
  // Window scrolls as the video services do them: `lines` rows move, the
  // rows uncovered are blanked with `attr`; 0 lines (or more than the
  // window holds) blanks the whole window.
  void scroll_up(int top, int left, int bottom, int right, int lines, uint8_t attr);
  void scroll_down(int top, int left, int bottom, int right, int lines, uint8_t attr);
  void clear() { blank(0, 0, kRows - 1, kCols - 1, kAttrNormal); }

  // Teletype output: CR, LF and BS move the cursor; BEL does nothing here
  // (the console sounds it); any other byte is written with the attribute
  // already in its cell. Writing past column 79 wraps, and a line feed on
  // the last row scrolls the whole screen up.
  void teletype(uint8_t ch);

  // The characters of a row, all 80 of them.
  std::string row_text(int row) const;
  // A row with trailing blanks removed.
  std::string row_trimmed(int row) const;

 private:
  void line_feed();

  static constexpr Cell kBlank{};
  using Line = std::array<Cell, kCols>;

  // Row r of the screen is held in lines_[order_[r]]: a scroll of whole
  // rows reorders them instead of copying their cells.
  Line& line(int row) { return lines_[order_[row]]; }
  const Line& line(int row) const { return lines_[order_[row]]; }
  // Whole rows [top, bottom] move by `lines` (up when positive).
  void rotate_rows(int top, int bottom, int lines);

  static constexpr std::array<uint8_t, kRows> identity_order() {
    std::array<uint8_t, kRows> o{};
    for (int r = 0; r < kRows; ++r) o[r] = static_cast<uint8_t>(r);
    return o;
  }

  std::array<Line, kRows> lines_{};
  std::array<uint8_t, kRows> order_ = identity_order();
  int row_ = 0;
  int col_ = 0;
  bool cursor_visible_ = true;
  int shown_rows_ = kRows;
  bool last_row_apart_ = false;
};

}  // namespace tolvar
