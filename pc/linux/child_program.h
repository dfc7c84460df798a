// Running another program with the terminal handed to it: the child gets
// a process group of its own as the terminal's foreground job (so a
// Ctrl-C typed in it reaches it alone), and the terminal comes back to the
// program when it ends.
#pragma once

#include <string>
#include <vector>

namespace tolvar::linux_pc {

// What a pty: host is told of the terminal it runs on.
struct HostTerminal {
  std::string term;           // TERM
  std::string terminfo;       // TERMINFO; empty: none is passed on
  std::string inputrc;        // INPUTRC; empty: the user's own stays
  bool ascii_locale = false;  // the terminal shows 7-bit ASCII only
};

// The environment `base` (NAME=VALUE strings, as environ holds them) as a
// pty: host gets it: TERM, TERMINFO and INPUTRC as `terminal` says, LINES
// and COLUMNS left out (the window's size is the terminal's), and with an
// ASCII terminal the character type C (LC_CTYPE=C; an LC_ALL is moved to
// LANG so that the other categories stay as they were).
std::vector<std::string> host_environment(const HostTerminal& terminal,
                                          const std::vector<std::string>& base);
// The program's own environment, for host_environment's base.
std::vector<std::string> program_environment();

// Runs argv[0] (a path, not searched for) with the arguments, in the
// directory `dir`, and waits for it. The console must have handed the
// terminal over already. A signal that ends the program (SIGTERM, SIGHUP)
// hangs the child up, and the wait goes on until it has ended. Its exit
// status (128 + the signal that ended it), or -1 when it could not be
// started.
int run_child(const std::vector<std::string>& argv, const std::string& dir);

// With the terminal still handed over: writes `text` and waits until a key
// is typed on the terminal (or a signal comes), with the terminal's modes
// as they were afterwards. Nothing happens when standard input and output
// are not a terminal.
void wait_for_key_on_terminal(const char* text);

}  // namespace tolvar::linux_pc
