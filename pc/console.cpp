#include "pc/console.h"

namespace tolvar {

namespace {
bool is_continuation(uint8_t ch) {
  return (ch & 0xC0) == 0x80;
}
// How many bytes follow a UTF-8 lead byte; 0 for a byte that leads none.
size_t utf8_followers(uint8_t ch) {
  if (ch >= 0xC2 && ch <= 0xDF) return 1;
  if (ch >= 0xE0 && ch <= 0xEF) return 2;
  if (ch >= 0xF0 && ch <= 0xF4) return 3;
  return 0;
}
}  // namespace

void PlainText::put(uint8_t ch) {
  if (held_needs_ > 0) {
    if (is_continuation(ch)) {
      held_[held_count_++] = ch;
      if (--held_needs_ > 0) return;
      // C2 80 to C2 9F are the 8-bit control codes written in UTF-8.
      if (held_count_ == 2 && held_[0] == 0xC2 && held_[1] <= 0x9F) {
        held_count_ = 0;
        return;
      }
      place_held(true);
      return;
    }
    place_held(false);  // not UTF-8 after all: the bytes as they came
  }
  if (size_t followers = utf8_followers(ch); followers > 0) {
    held_[0] = ch;
    held_count_ = 1;
    held_needs_ = followers;
    return;
  }
  if (ch >= 0x80 && ch <= 0x9F) return;  // an 8-bit control code
  place(ch);
}

void PlainText::place_held(bool whole) {
  const size_t n = held_count_;
  held_count_ = held_needs_ = 0;
  for (size_t i = 0; i < n; ++i) {
    // What is left of a broken character holds no control code either.
    if (!whole && i > 0 && held_[i] <= 0x9F) continue;
    place(held_[i]);
  }
}

void PlainText::place(uint8_t ch) {
  switch (ch) {
    case '\r':
      col_ = 0;
      return;
    case '\n': {
      // Trailing blanks of a finished line are left out of the text.
      size_t end = line_.find_last_not_of(' ') + 1;
      if (sent_ < end) ready_.append(line_, sent_, end - sent_);
      ready_ += '\n';
      line_.clear();
      col_ = 0;
      sent_ = 0;
      return;
    }
    case '\b':
      if (col_ > 0) --col_;
      return;
    case 0x07:
      return;
    default:
      if (ch < 0x20 && ch != '\t') return;  // no control codes in plain text
      if (col_ < sent_) {
        // Overwriting text that already went out: start the line anew.
        if (line_[col_] != static_cast<char>(ch)) {
          ready_ += '\n';
          sent_ = 0;
        }
      }
      if (col_ < line_.size()) {
        line_[col_] = static_cast<char>(ch);
      } else {
        line_.append(col_ - line_.size(), ' ');
        line_ += static_cast<char>(ch);
      }
      ++col_;
  }
}

void PlainText::erase_to_end() {
  if (col_ < line_.size()) {
    if (col_ < sent_) {
      ready_ += '\n';
      sent_ = 0;
    }
    line_.resize(col_);
  }
}

void PlainText::end_line() {
  if (!line_.empty()) put('\n');
}

std::string PlainText::take(bool partial) {
  if (partial && sent_ < line_.size()) {
    ready_.append(line_, sent_);
    sent_ = line_.size();
  }
  std::string out;
  out.swap(ready_);
  return out;
}

void Console::out(uint8_t ch) {
  on_text(ch);
  if (ch == '\t') {
    do {
      screen_.teletype(' ');
    } while (screen_.cursor_col() % 8 != 0);
    return;
  }
  if (ch == 0x07) {
    bell();
    return;
  }
  screen_.teletype(ch);
}

void Console::out(std::string_view text) {
  for (char c : text) out(static_cast<uint8_t>(c));
}

void Console::rub_out() {
  on_text('\b');
  on_text(' ');
  on_text('\b');
  int row = screen_.cursor_row(), col = screen_.cursor_col();
  if (col > 0) {
    --col;
  } else if (row > 0) {
    --row;
    col = Screen::kCols - 1;
  } else {
    return;
  }
  screen_.set_cursor(row, col);
  screen_.put(row, col, Cell{' ', screen_.cell(row, col).attr});
}

void Console::clear_to_end_of_line() {
  screen_.blank(screen_.cursor_row(), screen_.cursor_col(), screen_.cursor_row(), Screen::kCols - 1,
                kAttrNormal);
  on_erase_to_end();
}

void Console::clear_screen() {
  screen_.clear();
  on_clear();
}

std::optional<KeyEvent> Console::poll_key() {
  if (keys_.empty()) return std::nullopt;
  KeyEvent k = keys_.front();
  keys_.pop_front();
  if (k.ascii == 0x03) --ctrl_c_queued_;
  shift_ = k.shift;
  return k;
}

bool Console::take_ctrl_c() {
  if (ctrl_c_queued_ == 0) return false;
  if (keys_in_order()) {
    if (keys_.front().ascii != 0x03) return false;
    keys_.pop_front();
    --ctrl_c_queued_;
    return true;
  }
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    if (it->ascii == 0x03) {
      keys_.erase(it);
      --ctrl_c_queued_;
      return true;
    }
  }
  return false;
}

}  // namespace tolvar
