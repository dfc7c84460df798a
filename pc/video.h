// The small screen primitives of the program: clearing, the cursor, the
// reverse-video message line, a text block over the top of the screen,
// rub-out, the beep and decimal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/console.h"

namespace tolvar {

class Video {
 public:
  explicit Video(Console& console) : con_(console) {}

  void clear_screen() { con_.clear_screen(); }
  void home_cursor() { set_cursor(0, 0); }
  void set_cursor(int row, int col) { con_.screen().set_cursor(row, col); }
  void clear_to_end_of_line() { con_.clear_to_end_of_line(); }
  void return_and_clear() {
    con_.out('\r');
    con_.clear_to_end_of_line();
  }
  // Erases the character left of the cursor.
  void rub_out() { con_.out("\b \b"); }
  // Row 24 blanked in reverse video, the text written there.
  void show_line25_message(std::string_view text);
  void clear_line25();
  // Blanks one row more than the text has lines in reverse video, writes
  // the text there and leaves the cursor at row 24, column 0.
  void show_text_at_top(std::string_view text);
  void beep() { con_.bell(); }

  // The system name shown before the banner.
  static constexpr std::string_view system_name() { return "IBM-PC"; }

 private:
  Console& con_;
};

// Appends the decimal digits of the value, without leading zeros.
void decimal_text(uint16_t value, std::string& out);

// The warning of a machine without disk drives, or nothing.
std::string_view startup_drive_check(bool has_disk_drives);

}  // namespace tolvar
