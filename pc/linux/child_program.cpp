#include "pc/linux/child_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "pc/linux/signals.h"

namespace tolvar::linux_pc {

namespace {

// The terminal among stdin, stdout and stderr whose foreground job this
// program is, or -1 (plain mode on pipes, or run in the background):
// only then is there a terminal to hand over.
int foreground_terminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (isatty(fd) && tcgetpgrp(fd) == getpgrp()) return fd;
  return -1;
}

// Makes `pgrp` the terminal's foreground job. A process that is not in
// the foreground job may do so only with SIGTTOU held off.
void give_terminal(int tty, pid_t pgrp) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  while (tcsetpgrp(tty, pgrp) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void write_errno(int fd, int err) {
  while (write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void start_child(char* const* args, const char* dir, int tty, int report_fd) {
  if (tty >= 0) {
    setpgid(0, 0);
    give_terminal(tty, getpid());
  }
  // The program's own signal handling is not the child's.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU,
                  SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dir[0] != 0 && chdir(dir) != 0) {
    write_errno(report_fd, errno);
    _exit(127);
  }
  execv(args[0], args);
  write_errno(report_fd, errno);
  _exit(127);
}

}  // namespace

std::vector<std::string> program_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> host_environment(const HostTerminal& terminal,
                                          const std::vector<std::string>& base) {
  auto named = [](const std::string& entry, std::string_view name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  };
  std::vector<std::string> env;
  std::string all;  // LC_ALL's value
  for (const std::string& e : base) {
    if (named(e, "TERM") || named(e, "TERMINFO") || named(e, "LINES") || named(e, "COLUMNS"))
      continue;
    if (!terminal.inputrc.empty() && named(e, "INPUTRC")) continue;
    if (terminal.ascii_locale) {
      if (named(e, "LC_CTYPE")) continue;
      if (named(e, "LC_ALL")) {
        all = e.substr(7);
        continue;
      }
    }
    env.push_back(e);
  }
  if (terminal.ascii_locale) {
    if (!all.empty()) {
      std::erase_if(env, [&](const std::string& e) { return named(e, "LANG"); });
      env.push_back("LANG=" + all);
    }
    env.push_back("LC_CTYPE=C");
  }
  env.push_back("TERM=" + terminal.term);
  if (!terminal.terminfo.empty()) env.push_back("TERMINFO=" + terminal.terminfo);
  if (!terminal.inputrc.empty()) env.push_back("INPUTRC=" + terminal.inputrc);
  return env;
}

int run_child(const std::vector<std::string>& argv, const std::string& dir) {
  if (argv.empty() || argv[0].empty()) return -1;
  // Everything the child needs is made before fork.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it without a word.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  int tty = foreground_terminal();

  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) start_child(args.data(), dir.c_str(), tty, report[1]);

  close(report[1]);
  if (tty >= 0) {
    // Done on both sides, so that neither depends on which runs first.
    setpgid(pid, pid);
    give_terminal(tty, pid);
  }
  int err = 0;
  ssize_t got;
  while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);

  int status = 0;
  bool hung_up = false;
  for (;;) {
    // A signal that ends the program hangs the child up first (as closing
    // its terminal would); the program ends when the child has.
    if (!hung_up && Signals::terminating()) {
      hung_up = true;
      kill(tty >= 0 ? -pid : pid, SIGHUP);
      kill(tty >= 0 ? -pid : pid, SIGCONT);
    }
    pid_t r = waitpid(pid, &status, WUNTRACED);
    if (r < 0) {
      if (errno == EINTR) continue;  // a signal for the program: looked at above
      status = -1;
      break;
    }
    if (WIFSTOPPED(status)) {
      // Stopped from its terminal (Ctrl-Z): nobody here could start it
      // again, so it goes on at once, still in the foreground.
      if (tty >= 0) give_terminal(tty, pid);
      kill(tty >= 0 ? -pid : pid, SIGCONT);
      continue;
    }
    break;
  }
  if (tty >= 0) give_terminal(tty, getpgrp());

  if (got == static_cast<ssize_t>(sizeof err) || status < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

namespace {

// The terminal's modes, put back when the pause ends.
class TerminalModes {
 public:
  explicit TerminalModes(int fd) : fd_(fd), saved_(tcgetattr(fd, &modes_) == 0) {}
  ~TerminalModes() {
    if (saved_) tcsetattr(fd_, TCSANOW, &modes_);
  }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  bool saved() const { return saved_; }
  const termios& modes() const { return modes_; }

 private:
  int fd_;
  termios modes_{};
  bool saved_;
};

}  // namespace

void wait_for_key_on_terminal(const char* text) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  TerminalModes modes(STDIN_FILENO);
  if (!modes.saved()) return;
  termios raw = modes.modes();
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text += n;
    left -= static_cast<size_t>(n);
  }
  for (;;) {
    if (Signals::pending()) return;  // the program's own wait looks at it
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Signals::wake_fd(), POLLIN, 0}};
    int n = fds[1].fd >= 0 ? 2 : 1;
    int r = poll(fds, static_cast<nfds_t>(n), -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    if (fds[0].revents & POLLIN) {
      // One key, with the rest of its sequence (an arrow key's ESC [ A).
      char key[32];
      while (read(STDIN_FILENO, key, sizeof key) < 0 && errno == EINTR) {
      }
      return;
    }
  }
}

}  // namespace tolvar::linux_pc
