// The display path of the terminal and the Heath-19 emulator on the top 24
// lines of the PC screen model. Line 25 is never touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/screen.h"
#include "terminal/heath19_parser.h"
#include "terminal/rollback.h"

namespace tolvar {

// What the emulator needs from outside. The terminal loop implements it.
class TerminalHooks {
 public:
  virtual ~TerminalHooks() = default;
  // One character to the serial line (port_output); the result is ignored.
  virtual void port_output(uint8_t c) = 0;
  // Sounds the speaker with the timer divisor `tone` (BEL, empty roll-back).
  virtual void bell(uint16_t tone) = 0;
  // The session log's put-character; called only while logging is active.
  virtual void log_char(uint8_t c) = 0;
  // DOS printer output; called only while printer echo is on, after log_char.
  virtual void printer_char(uint8_t c) = 0;
  // DOS display output, used instead of the emulator when emulation is off.
  virtual void dos_display(uint8_t c) = 0;
};

// The settings of the terminal loop that the display path reads. The terminal
// loop may change them at any time (Q and R escape commands, Control-PrtSc).
struct Heath19Params {
  int rows = 24;                // terminal area; line 25 belongs to the mode line
  int columns = Screen::kCols;  // at most 80; the screen width may lower it
  uint16_t bell_tone = 0x2DC;   // timer divisor, about 1630 Hz
  bool debug = false;           // DEBUG: show control characters as ^X
  bool emulation = true;        // HEATH19-EMULATION
  bool local_echo = false;      // typed characters are shown too
  bool logging = false;         // session logging active
  bool printer_echo = false;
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

  // The display path: the one entry for characters shown during CONNECT,
  // from the line (bit 7 already cleared by the terminal loop) or echoed
  // locally. In order: session log, printer echo, then the emulator or, with
  // emulation off, DOS display output.
  void display(uint8_t c);
  // The same for a run of characters: the printable stretches of plain text
  // go onto the screen a row at a time, and each escape sequence that the
  // run holds whole is taken in one step.
  void display(std::string_view text);

  // Sending a typed character: shown first under local echo, then sent.
  void send_typed(uint8_t c);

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
  // A character through the parser onto the screen (emulation on).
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

  int rows_ = 24;
  int columns_ = Screen::kCols;
  int row_ = 0;
  int col_ = 0;
  uint8_t attr_ = kAttrNormal;
  bool insert_ = false;
  bool wrap_ = false;  // off at program start and never reset
};

}  // namespace tolvar
