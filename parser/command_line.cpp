#include "parser/command_line.h"

namespace tolvar {

namespace {
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlU = 0x15;
constexpr uint8_t kCtrlW = 0x17;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;

bool is_action_char(uint8_t ch) {
  return ch == '?' || ch == kEsc || ch == kCr || ch == kLf || ch == kFf;
}
bool is_edit_char(uint8_t ch) {
  return ch == kCtrlW || ch == kCtrlU || ch == kBs || ch == kDel;
}
bool is_blank(uint8_t ch) {
  return ch == ' ' || ch == kTab;
}
}  // namespace

void CommandLine::begin(std::string_view text) {
  prompt_.assign(text);
  empty();
  skip_spaces_ = true;
  if (!source_.active() || settings_.take_echo) {
    show("\r\n");
    show(prompt_);
  }
}

void CommandLine::empty_and_prompt() {
  empty();
  skip_spaces_ = true;
  // With TAKE-ECHO ON a source's next line shows after a prompt of its own,
  // as typed, rather than over the message or line before it.
  if (!source_.active() || settings_.take_echo) {
    show("\r\n");
    show(prompt_);
  }
}

void CommandLine::show_prompt_and_line() {
  if (quiet()) return;
  show("\r\n");
  show(prompt_);
  show(text());
}

void CommandLine::remove_last(bool read_too) {
  if (len_ > 0) --len_;
  if (read_too && rpos_ > 0) --rpos_;
  if (rpos_ > len_) rpos_ = len_;
  ready_ = false;
}

void CommandLine::remove_help_mark() {
  if (rpos_ >= len_ - 1) {
    remove_last(false);
    return;
  }
  for (int i = rpos_; i + 1 < len_; ++i) buf_[i] = buf_[i + 1];
  --len_;  // the line still ends in its action character
}

bool CommandLine::append(uint8_t ch) {
  if (full()) return false;
  buf_[len_++] = ch;
  return true;
}

void CommandLine::look_at_signals() {
  if (!source_.active()) return;
  platform_.check_signals();
  if (platform_.console().take_ctrl_c()) {
    if (settings_.debug) platform_.terminate(130);
    source_.interrupt();
  }
  if (!source_.interrupted()) return;
  source_.abandon();
  show("\r\n?Command file or macro interrupted");
  interrupt_ = 'C';
  throw Abort{};
}

void CommandLine::line_input() {
  // Commands from a source never wait: this is where they meet the signals.
  look_at_signals();
  for (;;) {
    uint8_t ch = next_input_char();
    if (full() && !is_action_char(ch) && !is_edit_char(ch)) {
      bell();  // the line is full: only editing and the end of the line are taken
      continue;
    }
    if (len_ >= kSize) {
      // The fields keep the last place for the end of the line; should it be
      // taken all the same, its character gives way rather than the buffer
      // being overrun.
      bell();
      --len_;
      if (rpos_ > len_) rpos_ = len_;
    }
    buf_[len_++] = ch;
    switch (ch) {
      case kCtrlW: {
        rub_out();  // the space echoed for it
        --len_;
        if (len_ == 0) {
          bell();
        } else {
          while (len_ > 0 && is_blank(buf_[len_ - 1])) --len_, rub_out();
          while (len_ > 0 && !is_blank(buf_[len_ - 1])) --len_, rub_out();
        }
        if (rpos_ > len_) rpos_ = len_;
        reparse();
      }
      case kCtrlU:
        for (int i = 0; i < len_; ++i) rub_out();  // back to the prompt, over row ends
        show_prompt_again();
        len_ = rpos_ = 0;
        reparse();
      case kBs:
      case kDel:
        if (len_ == 1) {
          bell();
          show_prompt_again();
          len_ = rpos_ = 0;
        } else {
          rub_out();
          len_ -= 2;
          if (rpos_ > len_) rpos_ = len_;
        }
        reparse();
      case '?':
        ready_ = true;
        return;
      case kEsc:
        rub_out();  // the space echoed for it
        ready_ = true;
        return;
      case kFf:
        platform_.console().clear_screen();
        platform_.console().screen().set_cursor(0, 0);
        [[fallthrough]];
      case kCr:
      case kLf:
        if (len_ == 1) restart();
        ready_ = true;
        return;
      default:
        break;
    }
  }
}

uint8_t CommandLine::next_input_char() {
  from_source_ = source_.active();
  if (from_source_) return source_.next_char();
  return keyboard_char();
}

void CommandLine::rub_out() {
  if (!quiet()) platform_.console().rub_out();
}

void CommandLine::show_prompt_again() {
  if (quiet()) return;
  show("\r");
  platform_.console().clear_to_end_of_line();
  show(prompt_);
}

uint8_t CommandLine::read_keyboard() {
  for (;;) {
    std::optional<KeyEvent> key = platform_.read_key();
    if (!key) {
      // End of input: an unfinished line is ended, an empty one ends the program.
      in_comment_ = false;
      if (len_ == 0) throw EndOfInput{};
      return kCr;
    }
    if (key->ascii != 0) return key->ascii;
    // Keys without a character (function keys, arrows) do nothing here.
  }
}

void CommandLine::echo(uint8_t ch) {
  if (ch == kBs || ch == kDel) return;
  if (ch == kCr || ch == kLf || ch == kTab || ch >= 0x20) {
    platform_.console().out(ch);
  } else {
    platform_.console().out(' ');
  }
}

uint8_t CommandLine::keyboard_char() {
  for (;;) {
    uint8_t ch = read_keyboard();
    if (ch == kCtrlC) {
      if (settings_.debug) platform_.terminate(130);
      in_comment_ = false;
      show("^C");
      interrupt_ = 'C';
      throw Abort{};
    }
    if (in_comment_) {
      echo(ch);
      if (ch != kCr) continue;
      in_comment_ = false;
      return ch;
    }
    if (full() && !is_action_char(ch) && !is_edit_char(ch) && ch != ';') {
      bell();
      continue;
    }
    echo(ch);
    if (ch == ';') {
      in_comment_ = true;
      continue;
    }
    return ch == kTab ? ' ' : ch;
  }
}

Item CommandLine::next_item() {
  for (;;) {
    if (!ready_ || rpos_ >= len_) {
      ready_ = false;
      line_input();
    }
    uint8_t ch = buf_[rpos_++];
    if (is_blank(ch)) {
      if (skip_spaces_) continue;
      skip_spaces_ = true;
      return {' ', Action::kSeparator};
    }
    skip_spaces_ = false;
    switch (ch) {
      case kEsc:
        return {ch, Action::kEsc};
      case '?':
        --rpos_;
        return {ch, Action::kHelp};
      case kCr:
        --rpos_;
        return {ch, Action::kCr};
      case kLf:
        --rpos_;
        return {ch, Action::kLf};
      case kFf:
        --rpos_;
        return {ch, Action::kFormFeed};
      default:
        return {ch, Action::kNone};
    }
  }
}

}  // namespace tolvar
