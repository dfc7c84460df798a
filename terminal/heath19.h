// The Heath-19 emulator on the top 24 lines of the PC screen model: its
// parser, its actions and the screen. Line 25 is never touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/screen.h"
#include "terminal/heath19_parser.h"
#include "terminal/rollback.h"

namespace tolvar {

// What the emulator needs from outside: somewhere for its reply (the
// identify sequence) and the bell.
class TerminalHooks {
 public:
  virtual ~TerminalHooks() = default;
  // One character of the reply for the line; it goes out as a typed one.
  virtual void reply(uint8_t c) = 0;
  // Sounds the speaker with the timer divisor `tone` (BEL, empty roll-back).
  virtual void bell(uint16_t tone) = 0;
};

// The settings of the terminal loop that the emulator reads.
struct Heath19Params {
  int rows = 24;                // terminal area; line 25 belongs to the mode line
  int columns = Screen::kCols;  // at most 80; the screen width may lower it
  uint16_t bell_tone = 0x2DC;   // timer divisor, about 1630 Hz
  bool debug = false;           // DEBUG: show control characters as ^X
};

class Heath19 {
 public:
  static constexpr uint8_t kNormalTabStop = 8;

  Heath19(Screen& screen, Rollback& rollback, TerminalHooks& hooks)
      : screen_(screen), rollback_(rollback), hooks_(hooks) {}

  Heath19Params& params() { return params_; }
  const Heath19Params& params() const { return params_; }

  // Screen set-up at the start of a terminal loop. `screen_width` is the
  // width the video services report. Without a saved screen the attribute
  // and state are reset and the cursor is taken from the screen's cursor;
  // with one, the emulator's cursor of the last loop stays. Insert mode is
  // always turned off.
  void start(int screen_width, bool screen_saved);

  // Characters shown during CONNECT (bit 7 already cleared), one at a time
  // or as a run: the printable stretches of plain text go onto the screen a
  // row at a time, and each escape sequence that the run holds whole is
  // taken in one step. With `copy`, what the session log and the printer
  // must see is added to it: the characters, and in their places those the
  // emulator feeds back into the display path (the spaces of a TAB, DEBUG's
  // ^ and letter, a character shown again after an ESC that was no
  // sequence).
  void display(uint8_t c, std::string* copy = nullptr);
  void display(std::string_view text, std::string* copy = nullptr);

  // The paging keys of the roll-back; an empty ring on a one-line key beeps.
  void roll(RollKey key);

  // Puts the screen's cursor back where the emulator has it (after the mode
  // line or a message was drawn).
  void place_cursor() { screen_.set_cursor(row_, col_); }

  int row() const { return row_; }
  int col() const { return col_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  uint8_t attr() const { return attr_; }
  bool insert_mode() const { return insert_; }
  bool wrap() const { return wrap_; }
  Heath19Parser::State state() const { return parser_.state(); }
  TerminalArea area() const { return {rows_, columns_, attr_}; }

 private:
  // A character through the parser onto the screen, and into the copy.
  void feed(uint8_t c);
  void emulate(uint8_t c);
  void apply(const H19Action& a);
  void print(uint8_t c);
  void print_run(const uint8_t* chars, size_t count);
  void tab();
  void move_cursor(int row, int col);
  void scroll_area_up();
  void blank_rows(int top, int bottom);
  void erase_to_end_of_screen();
  void delete_character();
  void insert_lines(int count);
  void delete_lines(int count);
  void identify();

  Screen& screen_;
  Rollback& rollback_;
  TerminalHooks& hooks_;
  Heath19Params params_;
  Heath19Parser parser_;
  std::string* copy_ = nullptr;  // while display() runs with one

  int rows_ = 24;
  int columns_ = Screen::kCols;
  int row_ = 0;
  int col_ = 0;
  uint8_t attr_ = kAttrNormal;
  bool insert_ = false;
  bool wrap_ = false;  // off at program start and never reset
};

}  // namespace tolvar
