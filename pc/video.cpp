#include "pc/video.h"

#include <algorithm>

namespace tolvar {

void Video::show_line25_message(std::string_view text) {
  Screen& s = con_.screen();
  s.blank(Screen::kMessageRow, 0, Screen::kMessageRow, Screen::kCols - 1, kAttrReverse);
  s.set_cursor(Screen::kMessageRow, 0);
  con_.out(text);
}

void Video::clear_line25() {
  con_.screen().blank(Screen::kMessageRow, 0, Screen::kMessageRow, Screen::kCols - 1, kAttrNormal);
}

void Video::show_text_at_top(std::string_view text) {
  Screen& s = con_.screen();
  int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  s.blank(0, 0, lines, Screen::kCols - 1, kAttrReverse);
  s.set_cursor(0, 0);
  for (char c : text) con_.out(static_cast<uint8_t>(c));
  s.set_cursor(Screen::kMessageRow, 0);
}

void decimal_text(uint16_t value, std::string& out) {
  char digits[5];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

std::string_view startup_drive_check(bool has_disk_drives) {
  return has_disk_drives ? std::string_view{} : "\r\n?Warning: System has no disk drives";
}

}  // namespace tolvar
