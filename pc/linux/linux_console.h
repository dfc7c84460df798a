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
  // While handed over: clears the terminal, so that what a child prints
  // starts at its top and not over what earlier children left there.
  virtual void clear_handed_over() {}
  // Gives the terminal back as it was; safe to call more than once.
  virtual void shutdown() {}
};

// Screen mode when stdin and stdout are terminals, plain mode otherwise.
std::unique_ptr<LinuxConsole> make_console();

std::unique_ptr<LinuxConsole> make_plain_console(int in_fd, int out_fd);
std::unique_ptr<LinuxConsole> make_curses_console();

}  // namespace tolvar::linux_pc
