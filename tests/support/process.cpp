/*
 * Starts child programs for tests and gathers what they print. Pipes holds the descriptors for
 * run_process() and Process::start(). The first feeds and drains the child in one poll loop until
 * its output ends; the second hands two pipe ends to a Process that the test drives step by step.
 * Process::start_on() instead puts the program on a Pty, where pump() moves bytes from the master
 * into a growing output buffer that the other Pty readers share. Tmux sends each request as a
 * separate tmux command through run_process(). Descriptors and pids become -1 once closed or
 * reaped, which makes repeated cleanup harmless.
 */
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace tolvar::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGuard = std::chrono::seconds(10);

// The pointers borrow from argv's strings, so argv must outlive the exec. The closing null is how
// exec finds the end of the list.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

int wait_for_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_status_of(status);
}

size_t count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa". An
  // empty needle matches at every position and once at the end.
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// A child's stdin, stdout and (when wanted) stderr on pipes; the test's
// ends are closed by the destructor unless taken.
struct Pipes {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  Pipes() {
    // Close-on-exec keeps the test's ends out of the started program. If the program inherited the
    // write end of its own stdin, it would never see end of file there. The copies dup2 makes do
    // not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      close_all();
  }
  ~Pipes() { close_all(); }
  // err is made last, so its write end is open only when all three pipes were made. Ask before
  // spawn(), which closes that end.
  bool ok() const { return err[1] >= 0; }
  // Starts argv (in cwd when given) on the pipes; its pid, or -1. The
  // child's ends are closed here, whatever happens.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd, bool with_stderr) {
    std::vector<char*> args = c_args(argv);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (with_stderr) dup2(err[1], 2);
      // 126 reports a directory that could not be entered, 127 a program that could not be run.
      // _exit skips the exit handlers and buffered output copied from the test process.
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      execv(args[0], args.data());
      _exit(127);
    }
    // While the test still held a write end of the child's output, reading the other end would
    // never reach end of file.
    for (int* fd : {&in[0], &out[1], &err[1]}) close_one(*fd);
    // A program that ends without reading its input must not end the test.
    signal(SIGPIPE, SIG_IGN);
    return pid;
  }
  static void close_one(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void close_all() {
    for (int* p : {in, out, err}) {
      close_one(p[0]);
      close_one(p[1]);
    }
  }
};

}  // namespace

// Exit code 3 gives 3; death by SIGKILL (9) gives 137.
int exit_status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::string shell_quote(std::string_view text) {
  std::string q = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& cwd) {
  ProcessResult r;
  Pipes pipes;
  pid_t pid = pipes.ok() ? pipes.spawn(argv, cwd, true) : -1;
  if (pid < 0) return r;
  // A reference, so that closing it also marks the entry in pipes as closed: the loop stops
  // polling it and close_all() does not close the number twice.
  int& in = pipes.in[1];
  const int out = pipes.out[0], err = pipes.err[0];
  size_t written = 0;
  if (input.empty()) Pipes::close_one(in);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out, POLLIN, 0};
    if (err_open) fds[n++] = {err, POLLIN, 0};
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    // The 20 seconds start afresh with each poll, so they limit silence, not the total run time.
    if (poll(fds, static_cast<nfds_t>(n), 20000) <= 0) break;
    for (int i = 0; i < n; ++i) {
      // A hang-up also sets revents. The read then returns what is left in the pipe and at last 0,
      // which ends that stream.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in) {
        ssize_t w = write(in, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Closing gives the child end of file once all input is written. A failed write, as when
        // the child has closed its stdin, closes it as well.
        if (w <= 0 || written == input.size()) Pipes::close_one(in);
        continue;
      }
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string& dest = fds[i].fd == out ? r.out : r.err;
      if (got > 0) {
        dest.append(buf, static_cast<size_t>(got));
      } else {
        (fds[i].fd == out ? out_open : err_open) = false;
      }
    }
  }
  if (out_open || err_open) kill(pid, SIGKILL);  // it never finished: the guard ends it
  pipes.close_all();
  r.status = wait_for_exit(pid);
  return r;
}

// --- Pty

Pty::Pty() {
  // O_NOCTTY keeps this terminal from becoming the test's own controlling terminal. If a later
  // step fails, slave_ stays empty and ok() is false.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 &&
      ptsname_r(master_, name, sizeof name) == 0)
    slave_ = name;
}

Pty::~Pty() {
  hang_up();
}

int Pty::hold_slave() {
  // With no slave descriptor left open, Linux reports a hang-up on the master and reads there
  // fail; the held one prevents that. A failed open is tried again at the next call.
  if (held_ < 0 && master_ >= 0 && !slave_.empty())
    held_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return held_;
}

void Pty::set_window(int rows, int cols) {
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

void Pty::hang_up() {
  if (held_ >= 0) ::close(held_);
  if (master_ >= 0) ::close(master_);
  held_ = master_ = -1;
}

bool Pty::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Pty::pump(int timeout_ms) {
  struct pollfd p {
    master_, POLLIN, 0
  };
  // A timeout, an error or a hang-up with nothing left to read all give false, leaving output_ as
  // it was.
  if (master_ < 0 || poll(&p, 1, timeout_ms) <= 0 || (p.revents & POLLIN) == 0) return false;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  output_.append(buf, static_cast<size_t>(n));
  return true;
}

bool Pty::wait_for(std::string_view text, int times) {
  const auto deadline = Clock::now() + kGuard;
  // Counts over all output, including what read() or take_new() took, so text shown earlier
  // satisfies the wait at once. To wait for a second showing, ask for two.
  while (count(output_, text) < static_cast<size_t>(times)) {
    if (Clock::now() > deadline) return false;
    pump(50);
  }
  return true;
}

std::string Pty::take_new() {
  std::string got = output_.substr(taken_);
  taken_ = output_.size();
  return got;
}

// Bytes already pumped count first. With 10 in output_, 4 taken and n = 8, it pumps until 12 are
// there and moves taken_ to 12; any surplus waits for the next call.
std::string Pty::read(size_t n) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (output_.size() - taken_ < n && Clock::now() < deadline) pump(50);
  std::string got = output_.substr(taken_, n);
  taken_ += got.size();
  return got;
}

// Counts only bytes that arrive from now on and leaves taken_ alone, so read() can still return
// them. The sum may pass n: for n = 10, pieces of 6 and 7 end the loop.
std::vector<size_t> Pty::read_pieces(size_t n) {
  std::vector<size_t> pieces;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (size_t got = 0; got < n && Clock::now() < deadline;) {
    const size_t before = output_.size();
    if (!pump(50)) continue;
    pieces.push_back(output_.size() - before);
    got += pieces.back();
  }
  return pieces;
}

// --- Process

Process Process::start(const std::vector<std::string>& argv, const std::string& cwd) {
  Process p;
  Pipes pipes;
  pid_t pid = pipes.ok() ? pipes.spawn(argv, cwd, false) : -1;
  if (pid < 0) return p;
  p.pid_ = p.program_ = pid;
  // Taking the ends out leaves -1 behind, so the destructor of pipes does not close what the
  // Process now owns.
  p.in_ = std::exchange(pipes.in[1], -1);
  p.out_ = std::exchange(pipes.out[0], -1);
  return p;
}

Process Process::start_on(Pty& pty, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env) {
  Process p;
  // fork tells the test only the leader's pid. The program is the leader's child, so its pid has
  // to come back through this pipe.
  int pid_pipe[2];
  if (!pty.ok() || pipe2(pid_pipe, O_CLOEXEC) != 0) return p;
  std::vector<char*> args = c_args(argv);
  // putenv keeps the pointer it is given and wants writable text, so these copies must live until
  // the exec.
  std::vector<std::string> env_copy = env;
  pid_t leader = fork();
  if (leader == 0) {
    // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so the new
    // session comes first.
    setsid();
    int tty = ::open(pty.slave().c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      // A background group that calls tcsetpgrp is sent SIGTTOU, which would stop it here. The
      // default is put back before the exec because an ignored signal stays ignored across it.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(tty, getpid());
      signal(SIGTTOU, SIG_DFL);
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(tty, 2);
      if (tty > 2) close(tty);
      if (!env_copy.empty()) {
        clearenv();
        for (std::string& e : env_copy) putenv(e.data());
      }
      execvp(args[0], args.data());
      _exit(127);
    }
    if (::write(pid_pipe[1], &job, sizeof job) != sizeof job) _exit(126);
    // The leader passes the job's result on as its own exit code: a job ended by SIGTERM (15)
    // makes it exit with 143, which finish() then returns.
    _exit(wait_for_exit(job));
  }
  // Without this close, the read below would wait forever if the leader ended before writing.
  close(pid_pipe[1]);
  pid_t job = -1;
  bool told = leader > 0 && ::read(pid_pipe[0], &job, sizeof job) == sizeof job;
  close(pid_pipe[0]);
  if (leader > 0) p.pid_ = leader;
  if (told) p.program_ = job;
  return p;
}

Process::Process(Process&& other) noexcept {
  *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The program held so far is ended and reaped before its pids and descriptors are overwritten.
    kill_all();
    pid_ = std::exchange(other.pid_, -1);
    program_ = std::exchange(other.program_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    output_ = std::move(other.output_);
  }
  return *this;
}

Process::~Process() {
  kill_all();
}

void Process::kill_all() {
  close_input();
  if (pid_ > 0) {
    // The program goes first, while the leader still stands. Only the leader is the test's child,
    // so only it can be waited for.
    if (program_ > 0 && program_ != pid_) kill(program_, SIGKILL);
    kill(pid_, SIGKILL);
    wait_for_exit(pid_);
  }
  pid_ = program_ = -1;
  if (out_ >= 0) close(out_);
  out_ = -1;
}

bool Process::type(std::string_view keys) {
  while (in_ >= 0 && !keys.empty()) {
    ssize_t n = ::write(in_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    keys.remove_prefix(static_cast<size_t>(n));
  }
  return in_ >= 0;
}

bool Process::wait_for(std::string_view text) {
  const auto deadline = Clock::now() + kGuard;
  while (output_.find(text) == std::string::npos) {
    if (out_ < 0 || Clock::now() > deadline) return false;
    struct pollfd p {
      out_, POLLIN, 0
    };
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void Process::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// Looks without blocking, so that output keeps moving between looks. A given while_waiting
// replaces the reading of stdout; with neither callback nor pipe, as after start_on(), it just
// sleeps 20 ms.
int Process::finish(const std::function<void()>& while_waiting) {
  close_input();
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + kGuard;
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid_, &status, WNOHANG)) == 0 || (r < 0 && errno == EINTR)) {
    if (Clock::now() > deadline) {
      kill_all();
      return -1;
    }
    if (while_waiting) {
      while_waiting();
    } else if (out_ >= 0) {
      // Keep its output flowing so that it cannot block on a full pipe.
      struct pollfd p {
        out_, POLLIN, 0
      };
      char buf[4096];
      ssize_t n;
      if (poll(&p, 1, 20) > 0 && (n = ::read(out_, buf, sizeof buf)) > 0)
        output_.append(buf, static_cast<size_t>(n));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Once reaped, the pid may be given to another process, so it is forgotten before the destructor
  // could signal it.
  pid_ = program_ = -1;
  if (out_ >= 0) close(out_);
  out_ = -1;
  return r < 0 ? -1 : exit_status_of(status);
}

// --- Tmux

bool Tmux::available() {
  return access("/usr/bin/tmux", X_OK) == 0;
}

// The pid and clock reading in the socket name keep tests that run at the same time on separate
// servers.
Tmux::Tmux(const std::string& command, int cols, int rows, bool status_line)
    : socket_("tolvar-test-" + std::to_string(getpid()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())) {
  std::vector<std::string> args = {
      "new-session", "-d", "-s", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)};
  if (!status_line) {
    // Set before the session starts, so that the program finds every row its own.
    args = {"set-option",
            "-g",
            "status",
            "off",
            ";",
            "new-session",
            "-d",
            "-s",
            "t",
            "-x",
            std::to_string(cols),
            "-y",
            std::to_string(rows)};
    // set-option needs a running server, so one is started first. A lone ";" argument separates
    // tmux commands within one call.
    args.insert(args.begin(), {"start-server", ";"});
  }
  args.push_back(command);
  tmux(args);
}

Tmux::~Tmux() {
  tmux({"kill-server"});
}

std::string Tmux::tmux(const std::vector<std::string>& args) {
  // An empty configuration keeps the user's settings out. Only stdout is returned, so a failed
  // command shows as empty text.
  std::vector<std::string> argv = {"/usr/bin/tmux", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, "").out;
}

void Tmux::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

void Tmux::send_bytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
  char hex[3];
  // Unsigned, so that a byte such as 0xe9 prints as "e9" and is not widened as a negative number.
  // Two digits and the ending null fill hex exactly.
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    args.emplace_back(hex);
  }
  if (!bytes.empty()) tmux(args);
}

std::string Tmux::capture() {
  return tmux({"capture-pane", "-p", "-t", "t"});
}

std::string Tmux::capture_with_attributes(bool keep_trailing_blanks) {
  if (keep_trailing_blanks) return tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"});
  return tmux({"capture-pane", "-p", "-e", "-t", "t"});
}

std::pair<int, int> Tmux::cursor() {
  std::string at = tmux({"display-message", "-p", "-t", "t", "#{cursor_y} #{cursor_x}"});
  // Both stay -1 when tmux prints no numbers.
  int row = -1, col = -1;
  std::sscanf(at.c_str(), "%d %d", &row, &col);
  return {row, col};
}

bool Tmux::wait_for(const std::string& text) {
  for (int i = 0; i < 250; ++i) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Tmux::resize(int cols, int rows) {
  tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

// The port field is zero, so the kernel picks a free port at bind and getsockname reads it back.
// After the close anyone may take it, so use it soon.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace tolvar::testing
