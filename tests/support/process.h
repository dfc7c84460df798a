// Running the built programs from tests: with stdin fed from a string, or
// inside tmux as on a real terminal.
#pragma once

#include <string>
#include <vector>

namespace tolvar::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs argv with `input` on stdin; stdout and stderr are collected.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& cwd = "");

// A tmux server of the test's own, with one window of the given size.
class Tmux {
 public:
  static bool available();
  Tmux(const std::string& command, int cols, int rows);
  ~Tmux();
  void send_keys(const std::vector<std::string>& keys);
  // The window's text, rows joined by newlines.
  std::string capture();
  // The same with the attributes as escape sequences (capture-pane -e).
  std::string capture_with_attributes();
  // Waits (up to 5 s) until the window shows the text.
  bool wait_for(const std::string& text);
  void resize(int cols, int rows);

 private:
  std::string tmux(const std::vector<std::string>& args);
  std::string socket_;
};

}  // namespace tolvar::testing
