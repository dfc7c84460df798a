/*
 * Keeps a text screen in memory as rows of character and attribute cells, with a cursor that
 * teletype() writes at and advances. The order of the rows is a table, order_, so a full-width
 * scroll rearranges its entries while a narrower one copies cells. Rectangles have inclusive
 * corners, clamped to the screen. For a display short of lines, row_shown_at() picks the row to
 * leave out.
 */
#include "pc/screen.h"

#include <algorithm>
#include <cstring>

namespace tolvar {

namespace {
int clamp_row(int r) {
  return std::clamp(r, 0, Screen::kRows - 1);
}
int clamp_col(int c) {
  return std::clamp(c, 0, Screen::kCols - 1);
}

// `count` copies of one cell, eight at a time.
void fill_cells(Cell* out, int count, Cell c) {
  static_assert(sizeof(Cell) == 2);
  // The multiplication repeats one 16-bit cell four times: ch 0x20 with attr 0x07 is 0x0720 and
  // becomes 0x0720072007200720. This relies on little-endian order with ch as the first byte of
  // Cell.
  const uint64_t four = (uint64_t{c.ch} | uint64_t{c.attr} << 8) * 0x0001000100010001;
  const uint64_t eight[2] = {four, four};
  int i = 0;
  for (; i + 8 <= count; i += 8) std::memcpy(static_cast<void*>(out + i), eight, sizeof eight);
  for (; i < count; ++i) out[i] = c;
}
}  // namespace

void Screen::blank(int top, int left, int bottom, int right, uint8_t attr) {
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  left = clamp_col(left);
  right = clamp_col(right);
  if (top > bottom || left > right) return;
  for (int r = top; r <= bottom; ++r) fill_cells(&line(r)[left], right - left + 1, Cell{' ', attr});
}

void Screen::move_cells(int row, int from, int to, int count) {
  if (row < 0 || row >= kRows || from < 0 || to < 0 || from >= kCols || to >= kCols) return;
  // Cells that would pass the right edge, at either end of the move, are left out.
  count = std::min({count, kCols - from, kCols - to});
  if (count <= 0) return;
  Line& l = line(row);
  // The ranges may overlap, so the copy starts at the end that is overwritten first: moving "abc"
  // one column right from the left would smear it into "aaa".
  if (to < from)
    std::copy(l.begin() + from, l.begin() + from + count, l.begin() + to);
  else if (to > from)
    std::copy_backward(l.begin() + from, l.begin() + from + count, l.begin() + to + count);
}

// Positive `lines` moves rows up, negative down; callers keep its size between 1 and the height
// less 1. For five rows, 2 turns 0 1 2 3 4 into 2 3 4 0 1, and -2 into 3 4 0 1 2. Rows that wrap
// round keep their old text until the caller blanks them.
void Screen::rotate_rows(int top, int bottom, int lines) {
  auto first = order_.begin() + top;
  auto last = order_.begin() + bottom + 1;
  if (lines > 0)
    std::rotate(first, first + lines, last);
  else
    std::rotate(first, last + lines, last);
}

void Screen::scroll_up(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  left = clamp_col(left);
  right = clamp_col(right);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  // Nothing would be left to move, or, as in the PC BIOS, a count of 0 asks for the whole window
  // to be blanked.
  if (lines <= 0 || lines >= height) {
    blank(top, left, bottom, right, attr);
    return;
  }
  if (left == 0 && right == kCols - 1) {
    rotate_rows(top, bottom, lines);
  } else {
    // Top row first, so each source is read before it is overwritten: rows 2 to 6 by 2 lines copy
    // 4 to 2, 5 to 3 and 6 to 4, then 5 and 6 are blanked.
    for (int r = top; r + lines <= bottom; ++r)
      std::copy(line(r + lines).begin() + left, line(r + lines).begin() + right + 1,
                line(r).begin() + left);
  }
  blank(bottom - lines + 1, left, bottom, right, attr);
}

void Screen::scroll_down(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  left = clamp_col(left);
  right = clamp_col(right);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) {
    blank(top, left, bottom, right, attr);
    return;
  }
  if (left == 0 && right == kCols - 1) {
    rotate_rows(top, bottom, -lines);
  } else {
    // Bottom row first, for the same reason as in scroll_up().
    for (int r = bottom; r - lines >= top; --r)
      std::copy(line(r - lines).begin() + left, line(r - lines).begin() + right + 1,
                line(r).begin() + left);
  }
  blank(top, left, top + lines - 1, right, attr);
}

int Screen::row_shown_at(int terminal_line) const {
  if (shown_rows_ >= kRows) return terminal_line;
  auto blank_row = [this](int row) {
    for (const Cell& c : line(row))
      if (!(c == kBlank)) return false;
    return true;
  };
  // One row is left out: row 24 when it is blank and the cursor is not
  // there; else row 0 while the cursor is on the last row with text above
  // it (the prompt at the bottom), unless the last row is a line of its
  // own; else row 23 (the mode line covers the last host line).
  const bool last_row_out = row_ != kMessageRow && blank_row(kMessageRow);
  const bool top_out = !last_row_out && !last_row_apart_ && row_ == kMessageRow &&
                       !blank_row(kMessageRow - 1);
  if (top_out) return terminal_line + 1;
  if (last_row_out || terminal_line < kMessageRow - 1) return terminal_line;
  return kMessageRow;
}

void Screen::line_feed() {
  if (row_ < kRows - 1) {
    ++row_;
  } else {
    scroll_up(0, 0, kRows - 1, kCols - 1, 1, kAttrNormal);
  }
}

void Screen::teletype(uint8_t ch) {
  switch (ch) {
    case 0x07:
      return;
    case 0x08:
      if (col_ > 0) --col_;
      return;
    case 0x0D:
      col_ = 0;
      return;
    case 0x0A:
      line_feed();
      return;
    default:
      // Just the character changes; the cell keeps its attribute.
      line(row_)[col_].ch = ch;
      // The wrap comes at once, not with the next character, so filling the last cell of the last
      // row scrolls the screen.
      if (++col_ >= kCols) {
        col_ = 0;
        line_feed();
      }
  }
}

std::string Screen::row_text(int row) const {
  std::string s(kCols, ' ');
  for (int c = 0; c < kCols; ++c) s[c] = static_cast<char>(cell(row, c).ch);
  return s;
}

std::string Screen::row_trimmed(int row) const {
  std::string s = row_text(row);
  // For an all-blank row the search gives npos, and npos + 1 is 0, so the whole string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace tolvar
