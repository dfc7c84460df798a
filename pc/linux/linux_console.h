// The consoles of the Linux platform: curses on a real terminal, plain text
// on pipes. The platform polls input_fd() and calls read_input().
#pragma once

#include <memory>

#include "pc/console.h"

namespace tolvar::linux_pc {

class LinuxConsole : public Console {
 public:
  // The descriptor to wait on for keys; -1 once input has ended.
  virtual int input_fd() const = 0;
  // Reads what is there without blocking and queues the keys.
  virtual void read_input() = 0;
  virtual void on_resize() {}
  // Hands the terminal to a child program and takes it back.
  virtual void suspend() {}
  virtual void resume() {}
  // Gives the terminal back as it was; safe to call more than once.
  virtual void shutdown() {}
};

// Screen mode when stdin and stdout are terminals, plain mode otherwise.
// When they are a line (--com1 -), the console is the controlling terminal
// in screen mode, if there is one and it is not the line itself; otherwise
// plain text on standard error with no keyboard (nowhere, when standard
// error is the line too).
std::unique_ptr<LinuxConsole> make_console(bool stdio_is_line = false);

// Plain text; an in_fd of -1 is input that has ended, an out_fd of -1
// output that goes nowhere.
std::unique_ptr<LinuxConsole> make_plain_console(int in_fd, int out_fd);
// On standard input and output (plain mode when curses cannot start), or
// on the terminal `tty_fd`, which it then owns (nothing when curses cannot
// start there).
std::unique_ptr<LinuxConsole> make_curses_console(int tty_fd = -1);

}  // namespace tolvar::linux_pc
