// Running programs from tests: with stdin fed from a string, in the
// background on pipes, on a pseudo-terminal as from an interactive shell,
// or inside tmux as on a real terminal. Every wait has a guard, so a
// program that never answers fails the test instead of hanging it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

// A text quoted for /bin/sh.
std::string shell_quote(std::string_view text);

// The exit status of a status from waitpid, or 128 + signal.
int exit_status_of(int wait_status);

// A pseudo-terminal pair: the test holds the master; the slave is a
// program's terminal or a line (as --com1 /dev/pts/N would be).
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  // Opens the slave and keeps it open, so that it stays in being while
  // programs open and close it; its descriptor (the same one each call).
  int hold_slave();
  void set_window(int rows, int cols);
  // The far end goes away, as an unplugged adapter would.
  void hang_up();

  bool write(std::string_view bytes);
  // Takes what arrives within timeout_ms into output(); false when nothing did.
  bool pump(int timeout_ms);
  // Reads until the text has shown `times` times in all output (10 s guard).
  bool wait_for(std::string_view text, int times = 1);
  // The next n bytes not yet taken (5 s guard; fewer when they do not come).
  std::string read(size_t n);
  // Reads until n more bytes have come (5 s guard), as a far end reading
  // as they come: the size of each read, to show how they came.
  std::vector<size_t> read_pieces(size_t n);
  // What pump() has read that read() and take_new() have not yet taken.
  std::string take_new();
  // Everything read from the master so far.
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  int held_ = -1;
  std::string slave_;
  std::string output_;
  size_t taken_ = 0;
};

// A program running while the test goes on. Killed by the destructor if
// it is still running.
class Process {
 public:
  // argv with stdin and stdout on pipes the test holds (stderr is the
  // test's), started in cwd when one is given.
  static Process start(const std::vector<std::string>& argv, const std::string& cwd = "");
  // argv on the terminal, as an interactive shell runs it: the slave is
  // its controlling terminal, in a session of its own whose leader stands
  // for the shell, and it is the foreground job (so the terminal's Ctrl-C
  // and Ctrl-Z reach it alone). A non-empty env is its whole environment.
  static Process start_on(Pty& pty, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {});

  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  bool started() const { return pid_ > 0; }
  // The program (not the stand-in session leader).
  pid_t pid() const { return program_; }

  // Pipes only: writes to its stdin; reads its stdout until the text shows
  // (10 s guard); everything read so far; ends its stdin.
  bool type(std::string_view keys);
  bool wait_for(std::string_view text);
  const std::string& output() const { return output_; }
  void close_input();

  // Ends its stdin and waits (10 s guard) for it to end, calling
  // while_waiting between looks (to read its terminal, say). Its exit
  // status, or 128 + signal; -1 when it had to be killed.
  int finish(const std::function<void()>& while_waiting = {});

 private:
  void kill_all();

  pid_t pid_ = -1;      // waited for: the program, or the stand-in leader
  pid_t program_ = -1;  // the program itself
  int in_ = -1;
  int out_ = -1;
  std::string output_;
};

// A tmux server of the test's own, with one window of the given size.
class Tmux {
 public:
  static bool available();
  // With status_line off the window's rows are all the program's.
  Tmux(const std::string& command, int cols, int rows, bool status_line = true);
  ~Tmux();
  void send_keys(const std::vector<std::string>& keys);
  // Sends the bytes as they are (no key names).
  void send_bytes(std::string_view bytes);
  // The window's text, rows joined by newlines.
  std::string capture();
  // The same with the attributes as escape sequences (capture-pane -e;
  // reverse video is "\033[7m", and an attribute carries over from one row
  // to the next). Trailing blanks are dropped unless kept (-N), as a
  // reverse-video bar at a row's end needs.
  std::string capture_with_attributes(bool keep_trailing_blanks = false);
  // The cursor's row and column, counted from 0.
  std::pair<int, int> cursor();
  // Waits (up to 5 s) until the window shows the text.
  bool wait_for(const std::string& text);
  void resize(int cols, int rows);

 private:
  std::string tmux(const std::vector<std::string>& args);
  std::string socket_;
};

// A loopback port that nothing listens on (now).
int free_loopback_port();

}  // namespace tolvar::testing
