/*
 * Handlers set file-wide flags and write a byte to a non-blocking pipe; a poll on wake_fd() then
 * returns, and ordinary code collects the flags through take(). The crash handler works from the
 * descriptor, settings and text stored beforehand by install() and set_crash_text(). If no pipe
 * could be made, the flags still show through pending().
 */
#include "pc/linux/signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace tolvar::linux_pc {

namespace {

// What a signal handler may touch: async-signal-safe state only. These are
// the process's one set of signal handlers, so they are file-wide.
int g_pipe[2] = {-1, -1};
bool g_installed = false;
volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_terminate = 0;
volatile sig_atomic_t g_resize = 0;
int g_restore_fd = -1;
bool g_have_termios = false;
struct termios g_termios;
char g_crash_text[64] = "";

void wake() {
  if (g_pipe[1] >= 0) {
    char c = 1;
    // A full pipe refuses the byte, which does no harm: the bytes already in it wake the poll.
    ssize_t r = write(g_pipe[1], &c, 1);
    (void)r;
  }
}

void on_signal(int sig) {
  // write() may change errno, which the interrupted code may be about to test.
  int saved = errno;
  if (sig == SIGINT)
    g_interrupt = 1;
  else if (sig == SIGWINCH)
    g_resize = 1;
  else
    g_terminate = sig;
  wake();
  errno = saved;
}

void on_crash(int sig) {
  if (g_have_termios) tcsetattr(g_restore_fd, TCSANOW, &g_termios);
  if (g_restore_fd >= 0 && g_crash_text[0] != 0) {
    ssize_t r = write(g_restore_fd, g_crash_text, strlen(g_crash_text));
    (void)r;
  }
  // The signal is blocked while its handler runs, so the raise takes effect on return; with the
  // default action back, the process dies of the original signal.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void Signals::install(int restore_fd) {
  // Once only: the screen console installs before curses changes the
  // terminal, and the settings a crash restores must be those from before.
  if (g_installed) return;
  g_installed = true;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  g_restore_fd = restore_fd;
  g_have_termios = restore_fd >= 0 && tcgetattr(restore_fd, &g_termios) == 0;

  struct sigaction sa;
  // The flags stay 0, without SA_RESTART: a blocked write fails with EINTR, which lets
  // StdioLine::flush() return to its caller.
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaction(sig, &sa, nullptr);
  // A write to a closed pipe then fails with EPIPE, which StdioLine reports as a lost line,
  // instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  struct sigaction crash;
  std::memset(&crash, 0, sizeof crash);
  crash.sa_handler = on_crash;
  sigemptyset(&crash.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &crash, nullptr);
}

int Signals::wake_fd() {
  return g_pipe[0];
}

bool Signals::pending() {
  return g_interrupt != 0 || g_terminate != 0 || g_resize != 0;
}

SignalEvents Signals::take() {
  char buf[64];
  // Drained before the flags are read: a signal that comes after the drain leaves its byte, so the
  // next poll wakes.
  while (g_pipe[0] >= 0 && read(g_pipe[0], buf, sizeof buf) > 0) {
  }
  SignalEvents ev;
  ev.interrupt = g_interrupt != 0;
  ev.terminate = g_terminate;
  ev.resize = g_resize != 0;
  g_interrupt = 0;
  g_resize = 0;
  return ev;
}

bool Signals::terminating() {
  return g_terminate != 0;
}

void Signals::discard_interrupt() {
  g_interrupt = 0;
}

void Signals::set_crash_text(const char* text) {
  std::strncpy(g_crash_text, text, sizeof g_crash_text - 1);
  g_crash_text[sizeof g_crash_text - 1] = 0;
}

}  // namespace tolvar::linux_pc
