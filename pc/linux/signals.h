// Signals on Linux: SIGINT (Ctrl-C from outside), the signals that end the
// program, and SIGWINCH are turned into events of the program's one wait
// through a self-pipe; a crash restores the terminal before dying.
#pragma once

#include <csignal>

namespace tolvar::linux_pc {

struct SignalEvents {
  bool interrupt = false;  // SIGINT
  int terminate = 0;       // SIGTERM, SIGHUP or SIGQUIT: its number
  bool resize = false;     // SIGWINCH
};

class Signals {
 public:
  // Installs the handlers, once per process; `restore_fd` is the terminal
  // whose settings (as they are now) a crash puts back (-1: none).
  static void install(int restore_fd);
  // The fd to poll for signal events.
  static int wake_fd();
  // Whether events wait to be taken; no system call, so it can be asked often.
  static bool pending();
  // Takes the events that arrived (and drains the pipe).
  static SignalEvents take();
  // Whether a signal that ends the program has arrived (it stays until
  // the program acts on it).
  static bool terminating();
  // Forgets a SIGINT that arrived (one meant for a child program).
  static void discard_interrupt();
  // Extra bytes a crash writes to the terminal to leave full-screen mode.
  static void set_crash_text(const char* text);
};

}  // namespace tolvar::linux_pc
