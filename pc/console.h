// The console: the screen model, console text output and the keyboard.
// Three kinds exist: the screen console (curses on a real terminal), the
// plain console (pipes and scripts) and the test console.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "pc/keys.h"
#include "pc/screen.h"

namespace tolvar {

// Turns console text (as written with CR, LF, BS, TAB) into clean lines for
// a log or a pipe: a line is sent out when it ends, or when the program
// waits for input (so that a prompt shows). Cursor movement stays inside the
// current line; nothing but text and newlines comes out. The 8-bit control
// codes (80h-9Fh, which a terminal may act on as it does on ESC) are left
// out as the 7-bit ones are: a byte 80h-9Fh alone, and U+0080-U+009F
// written in UTF-8. Bytes 80h-9Fh inside other UTF-8 characters are text.
class PlainText {
 public:
  void put(uint8_t ch);
  void erase_to_end();  // the rest of the current line from the column
  // The screen was cleared: what follows starts a line of its own.
  void end_line();
  // Text that is ready to go out; `partial` also takes the unfinished line.
  std::string take(bool partial);

 private:
  void place(uint8_t ch);
  void place_held(bool whole);

  std::string line_;
  size_t col_ = 0;
  size_t sent_ = 0;  // characters of line_ already taken out
  std::string ready_;
  // A UTF-8 character begun and not yet whole: its bytes so far, and how
  // many more it needs.
  std::array<uint8_t, 4> held_{};
  size_t held_count_ = 0;
  size_t held_needs_ = 0;
};

class Console {
 public:
  enum class Mode { kScreen, kPlain, kTest };

  virtual ~Console() = default;
  virtual Mode mode() const = 0;
  bool plain() const { return mode() == Mode::kPlain; }

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Console text output: TAB moves to the next multiple of 8 on the screen,
  // BEL sounds the bell, other bytes go to the screen by teletype.
  void out(uint8_t ch);
  void out(std::string_view text);
  // Erases the character left of the cursor, which ends on its cell: at
  // column 0 that is the last cell of the row above, where a wrapped line
  // continues. Console text sees back-space, space, back-space.
  void rub_out();
  // Blanks from the cursor to the end of its row (attribute 07h).
  void clear_to_end_of_line();
  // Blanks the whole screen with attribute 07h; the cursor stays.
  void clear_screen();

  virtual void bell() = 0;

  // Input that must not be shown (a password): a terminal that echoes what
  // is typed by itself stops doing so until end_hidden_input().
  virtual void begin_hidden_input() {}
  virtual void end_hidden_input() {}

  // Keyboard. Keys that arrived are queued; waiting for more is the
  // platform's job, because the serial line is serviced in the same wait.
  // The queue holds at most kKeyQueueSize keys: a console stops reading
  // while it is full, and what is typed beyond waits in the system.
  static constexpr size_t kKeyQueueSize = 4096;
  std::optional<KeyEvent> poll_key();
  bool key_waiting() const { return !keys_.empty(); }
  bool key_queue_full() const { return keys_.size() >= kKeyQueueSize; }
  size_t keys_queued() const { return keys_.size(); }
  // Takes a Ctrl-C out of the keys typed ahead, leaving the others queued;
  // true when there was one. Where keys are taken in order (a pipe) only a
  // Ctrl-C that comes next counts: one behind other keys belongs to the
  // line they are typed on.
  bool take_ctrl_c();
  // Input ended (plain console: stdin closed) and no key is left.
  bool input_ended() const { return ended_ && keys_.empty(); }
  // Shift, Ctrl and Alt as they were at the last key.
  uint8_t shift_state() const { return shift_; }

  // Brings the real display up to date; called before every wait.
  virtual void present() {}

  // The user's own terminal taking a host's bytes as they are (CONNECT with
  // the emulator off, in screen mode): begin_pass_through() says whether
  // this console can; until end_pass_through() the screen model is not
  // drawn, and the end draws it again whole.
  virtual bool begin_pass_through() { return false; }
  virtual void pass_through(std::string_view) {}
  virtual void end_pass_through() {}

 protected:
  // A key beyond the queue's room is lost; consoles do not read while full.
  void push_key(KeyEvent k) {
    if (key_queue_full()) return;
    keys_.push_back(k);
    if (k.ascii == 0x03) ++ctrl_c_queued_;
  }
  void end_input() { ended_ = true; }
  // The keys come as a stream, all of it at once (a pipe), rather than as
  // they are typed.
  virtual bool keys_in_order() const { return false; }
  // Plain-text sink of console text, for consoles that have one.
  virtual void on_text(uint8_t) {}
  virtual void on_erase_to_end() {}
  virtual void on_clear() {}

 private:
  Screen screen_;
  std::deque<KeyEvent> keys_;
  size_t ctrl_c_queued_ = 0;  // so that looking for one costs nothing
  bool ended_ = false;
  uint8_t shift_ = 0;
};

}  // namespace tolvar
