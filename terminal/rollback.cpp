/*
 * Keeps lines that scroll out of the terminal area and brings them back, and holds a copy of the
 * screen between terminal loops. Rolling back takes a line from the upper ring and stores the row
 * pushed out at the bottom in the lower one; rolling forward does the opposite, so lines pass
 * between the rings by way of the screen.
 */
#include "terminal/rollback.h"

#include <algorithm>

namespace tolvar {

namespace {

void copy_row(const Screen& screen, int row, ScreenLine& line) {
  line = screen.row_cells(row);
}

void write_row(Screen& screen, int row, const ScreenLine& line, int columns) {
  for (int c = 0; c < columns; ++c) screen.put(row, c, line[c]);
}

// Callers may hand any area; the terminal never reaches line 25.
TerminalArea limited(const TerminalArea& a) {
  return {std::clamp(a.rows, 1, Screen::kMessageRow), std::clamp(a.columns, 1, Screen::kCols),
          a.attr};
}

}  // namespace

void LineRing::push(const ScreenLine& line) {
  // The position moves before the store, so it names the newest line. After slot 119 comes slot 0,
  // which in a full ring holds the oldest line.
  position_ = (position_ + 1) % kSlots;
  slots_[position_] = line;
  if (count_ < kSlots) ++count_;
}

bool LineRing::pop(ScreenLine& line) {
  if (count_ == 0) return false;
  line = slots_[position_];
  // Adding kSlots - 1 steps back without a negative remainder: from slot 0, 119 % 120 gives 119.
  position_ = (position_ + kSlots - 1) % kSlots;
  --count_;
  return true;
}

void Rollback::keep_top_line(const Screen& screen) {
  upper_.push(screen.row_cells(0));
}

bool Rollback::roll_back(Screen& screen, const TerminalArea& area) {
  const TerminalArea a = limited(area);
  // Popping first leaves the screen and the lower ring untouched when there is nothing to show.
  // The bottom row is then copied before the scroll overwrites it.
  if (!upper_.pop(popped_)) return false;
  copy_row(screen, a.rows - 1, line_);
  lower_.push(line_);
  screen.scroll_down(0, 0, a.rows - 1, a.columns - 1, 1, a.attr);
  write_row(screen, 0, popped_, a.columns);
  return true;
}

bool Rollback::roll_forward(Screen& screen, const TerminalArea& area) {
  const TerminalArea a = limited(area);
  if (!lower_.pop(popped_)) return false;
  keep_top_line(screen);
  screen.scroll_up(0, 0, a.rows - 1, a.columns - 1, 1, a.attr);
  write_row(screen, a.rows - 1, popped_, a.columns);
  return true;
}

bool Rollback::page(RollKey key, Screen& screen, const TerminalArea& area) {
  const int rows = limited(area).rows;
  switch (key) {
    case RollKey::kPageDown:
      for (int i = 0; i < rows && roll_back(screen, area); ++i) {
      }
      return true;
    case RollKey::kPageUp:
      for (int i = 0; i < rows && roll_forward(screen, area); ++i) {
      }
      return true;
    case RollKey::kHome:
      // kAllLines is larger than the 120 slots of a ring, so the loop ends when the ring is empty.
      for (int i = 0; i < kAllLines && roll_back(screen, area); ++i) {
      }
      return true;
    case RollKey::kEnd:
      for (int i = 0; i < kAllLines && roll_forward(screen, area); ++i) {
      }
      return true;
    case RollKey::kCtrlPageDown:
      return roll_back(screen, area);
    case RollKey::kCtrlPageUp:
      return roll_forward(screen, area);
  }
  return true;
}

bool SavedScreen::begin_loop(uint8_t port, Screen& screen) {
  // have_port_ keeps the first loop from being compared with the initial port_ of 0.
  if (have_port_ && port != port_) held_ = false;
  have_port_ = true;
  port_ = port;
  const bool restored = held_;
  if (restored) restore(screen);
  // Set before this loop has saved anything: end_loop has to run before the next begin_loop, or
  // that one restores older rows.
  held_ = true;
  return restored;
}

void SavedScreen::end_loop(Screen& screen) {
  screen.blank(Screen::kMessageRow, 0, Screen::kMessageRow, Screen::kCols - 1, kAttrNormal);
  save(screen);
}

void SavedScreen::save(const Screen& screen) {
  for (int r = 0; r < kRows; ++r) copy_row(screen, r, rows_[r]);
}

void SavedScreen::restore(Screen& screen) const {
  for (int r = 0; r < kRows; ++r) write_row(screen, r, rows_[r], Screen::kCols);
}

}  // namespace tolvar
