// The one command line of the program: a 128-character buffer filled from
// the take stack or the keyboard, its editing keys and echo, the next-item
// operation the field parsers read through, and the prompt operation with
// reparse and restart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "parser/input_source.h"
#include "pc/platform.h"
#include "settings/settings.h"

namespace tolvar {

enum class Action : uint8_t { kNone, kEsc, kHelp, kCr, kLf, kFormFeed, kSeparator };

// One item of the command line: a plain character or an action.
struct Item {
  uint8_t ch = 0;
  Action action = Action::kNone;
  bool plain() const { return action == Action::kNone; }
  bool is(Action a) const { return action == a; }
};

// Transfers of control, caught by the prompt operation.
struct Reparse {};  // parse the whole command again from its first field
// Throw the line away and prompt again: after an error that has been
// shown, or for an empty line.
struct Restart {
  bool after_error = false;
};
// Ctrl-C typed: caught by the field parser, which fails.
struct Abort {};
// The keyboard has no more input (plain console, stdin closed) and the
// line is empty: the command loop takes it as EXIT.
struct EndOfInput {};

class CommandLine {
 public:
  static constexpr int kSize = 128;

  CommandLine(Platform& platform, const Settings& settings, CommandSource& source,
              uint8_t& interrupt_flag)
      : platform_(platform), settings_(settings), source_(source), interrupt_(interrupt_flag) {}

  // The prompt operation: begins a new command line showing the prompt and
  // runs `parse`, again from the start after every reparse or restart,
  // until it completes; returns what it returns. `on_error` is called for
  // each line thrown away after an error.
  template <class F, class E>
  auto prompt(std::string_view text, F&& parse, E&& on_error) -> decltype(parse()) {
    begin(text);
    for (;;) {
      try {
        return parse();
      } catch (const Reparse&) {
        rewind();
      } catch (const Restart& r) {
        if (r.after_error) on_error();
        empty_and_prompt();
      }
    }
  }
  template <class F>
  auto prompt(std::string_view text, F&& parse) -> decltype(parse()) {
    return prompt(text, std::forward<F>(parse), [] {});
  }

  // Next item: reads more input first when the line is not ready.
  Item next_item();
  // Makes sure the buffer ends in an action character.
  void ensure_ready() {
    if (!ready_) line_input();
  }

  [[noreturn]] void reparse() { throw Reparse{}; }
  [[noreturn]] void restart() { throw Restart{}; }
  // After the error's message: the line is thrown away as failed.
  [[noreturn]] void restart_after_error() { throw Restart{true}; }

  // Removes the last character of the buffer (a typed ESC or "?" that a
  // field has dealt with); `read_too` moves the read position back as well.
  void remove_last(bool read_too);
  // Removes the "?" at the read position that a field has answered with
  // help. It is normally the last character; one inside the line (left
  // there as text before an edit) is taken out where it stands.
  void remove_help_mark();
  // Appends a character (completion); false when the buffer is full.
  bool append(uint8_t ch);
  // Room for plain characters: one place is kept for the action character.
  bool full() const { return len_ >= kSize - 1; }

  void set_skip_spaces(bool on) { skip_spaces_ = on; }
  void set_ready(bool on) { ready_ = on; }
  bool ready() const { return ready_; }
  int read_pos() const { return rpos_; }
  void set_read_pos(int pos) { rpos_ = pos; }
  int length() const { return len_; }
  std::string_view text() const {
    return {reinterpret_cast<const char*>(buf_.data()), static_cast<size_t>(len_)};
  }
  std::string_view prompt_text() const { return prompt_; }

  // While commands come from a source, which never waits: looks at the
  // signals and the keyboard, and after SIGINT or a typed Ctrl-C abandons
  // every source with a message and fails the current COMND call (Abort).
  void look_at_signals();

  // CR LF, the prompt and the buffer as it stands (after help).
  void show_prompt_and_line();
  // Messages go through here so that they reach the console.
  void show(std::string_view text) { platform_.console().out(text); }
  // What input makes the line show (completion text, the bell of a refused
  // or ambiguous character, editing redraws) goes through these: for a line
  // from a source with TAKE-ECHO OFF nothing of it is shown.
  void echo_text(std::string_view text) {
    if (!quiet()) show(text);
  }
  void bell() {
    if (!quiet()) platform_.console().bell();
  }
  bool quiet() const { return from_source_ && !settings_.take_echo; }

 private:
  void begin(std::string_view text);
  void rewind() {
    rpos_ = 0;
    skip_spaces_ = true;
  }
  void empty() {
    len_ = rpos_ = 0;
    ready_ = false;
  }
  void empty_and_prompt();
  void line_input();
  uint8_t next_input_char();
  uint8_t keyboard_char();
  uint8_t read_keyboard();  // one key, without echo
  void echo(uint8_t ch);
  // Erases the character left of the cursor, over a row's start if need be.
  void rub_out();
  // The prompt again on the cursor's screen line, which is cleared.
  void show_prompt_again();

  Platform& platform_;
  const Settings& settings_;
  CommandSource& source_;
  uint8_t& interrupt_;

  std::array<uint8_t, kSize> buf_{};
  int len_ = 0;   // write position and character count
  int rpos_ = 0;  // read position
  bool ready_ = false;
  bool skip_spaces_ = true;
  std::string prompt_;
  bool in_comment_ = false;
  bool from_source_ = false;  // the last character read came from a source
};

}  // namespace tolvar
