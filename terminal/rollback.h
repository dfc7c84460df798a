// Screen memory of the terminal: the two roll-back rings of lines that left
// the terminal area, and the saved terminal screen that lets a connection be
// left and resumed.
#pragma once

#include <array>
#include <cstdint>

#include "pc/screen.h"

namespace tolvar {

// Rings and the saved screen hold whole 80-cell rows whatever the number of
// columns in use, so no line is ever mixed with its neighbour; rolling puts
// a line back only into the columns of the terminal area.
using ScreenLine = std::array<Cell, Screen::kCols>;

// The part of the screen the terminal owns (rows 0 to rows - 1, columns 0 to
// columns - 1) and the attribute that blanks cells there.
struct TerminalArea {
  int rows = 24;
  int columns = Screen::kCols;
  uint8_t attr = kAttrNormal;
};

class LineRing {
 public:
  static constexpr int kSlots = 120;

  // Stores the line in the next slot; a full ring loses its oldest line.
  void push(const ScreenLine& line);
  // Takes out the newest line; false when the ring is empty.
  bool pop(ScreenLine& line);

  int count() const { return count_; }
  int position() const { return position_; }

 private:
  std::array<ScreenLine, kSlots> slots_{};
  int position_ = 0;  // slot of the line stored last
  int count_ = 0;
};

enum class RollKey {
  kPageDown,      // PgDn: back by a screenful of rows, toward older text
  kPageUp,        // PgUp: forward by a screenful of rows
  kHome,          // back to the oldest line held
  kEnd,           // forward to the newest text
  kCtrlPageDown,  // back one line, beep when there is none
  kCtrlPageUp,    // forward one line, beep when there is none
};

class Rollback {
 public:
  static constexpr int kAllLines = 1000;  // repetitions of Home and End

  // Copies row 0 onto the upper ring; called before every scroll up of the
  // terminal area.
  void keep_top_line(const Screen& screen);

  // One line toward older text: false (and nothing changes) when the upper
  // ring is empty. Rolling never moves the cursor.
  bool roll_back(Screen& screen, const TerminalArea& area);
  // One line toward newer text: false when the lower ring is empty.
  bool roll_forward(Screen& screen, const TerminalArea& area);

  // A paging key. False only when a one-line key found its ring empty, so the
  // caller sounds the bell; the repeated forms are silent.
  bool page(RollKey key, Screen& screen, const TerminalArea& area);

  const LineRing& upper() const { return upper_; }
  const LineRing& lower() const { return lower_; }

 private:
  LineRing upper_;  // lines that left at the top, newest at the position
  LineRing lower_;  // lines that left at the bottom while rolled back
  ScreenLine line_{};
  ScreenLine popped_{};
};

// The terminal area (rows 0-23, 80 cells each) kept while the terminal loop
// is not running, and the port of the last terminal loop.
class SavedScreen {
 public:
  static constexpr int kRows = 24;

  // Start of a terminal loop: a port change forgets the saved screen; a saved
  // screen is put back. Returns whether one was, i.e. whether the emulator's
  // cursor, attribute and state of the last loop stay in force. From then on
  // a screen counts as saved.
  bool begin_loop(uint8_t port, Screen& screen);
  // End of a terminal loop: clears line 25, then saves the screen.
  void end_loop(Screen& screen);

  void save(const Screen& screen);
  void restore(Screen& screen) const;
  bool held() const { return held_; }
  void forget() { held_ = false; }

 private:
  std::array<ScreenLine, kRows> rows_{};
  bool held_ = false;
  bool have_port_ = false;
  uint8_t port_ = 0;
};

}  // namespace tolvar
