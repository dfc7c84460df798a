#include "printer_setup/terminal_io.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quentaro {
namespace {

// Signal handlers can reach only static state: the terminal and the settings to give back.
int g_fd = -1;
termios g_saved{};
termios g_raw{};
volatile sig_atomic_t g_active = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_ending_signal(int sig) {
  if (g_active) tcsetattr(g_fd, TCSANOW, &g_saved);
  set_handler(sig, SIG_DFL);
  unblock(sig);
  raise(sig);
}

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  if (g_active) tcsetattr(g_fd, TCSANOW, &g_saved);
  set_handler(sig, SIG_DFL);
  unblock(sig);
  raise(sig);  // stops here until continued
  set_handler(sig, on_stop_signal);
  if (g_active) tcsetattr(g_fd, TCSANOW, &g_raw);
  errno = saved_errno;
}

bool ignored(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

}  // namespace

std::optional<std::uint8_t> FdBytes::read() {
  while (!ended_) {
    unsigned char c;
    ssize_t n = ::read(fd_, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;  // end of file, a hang-up or a read error all end the input
  }
  return std::nullopt;
}

std::optional<std::uint8_t> FdBytes::read_follow() {
  if (ended_) return std::nullopt;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, follow_ms_);
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || (p.revents & POLLIN) == 0) return std::nullopt;
  return read();
}

void FdScreen::write(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n' && crlf_) out += '\r';
    out += c;
  }
  std::string_view rest = out;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the screen is gone (a closed pipe); the program carries on
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

RawTerminal::RawTerminal(int fd) {
  termios saved;
  if (g_active || !isatty(fd) || tcgetattr(fd, &saved) != 0) return;
  termios raw = saved;
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK);
  raw.c_oflag &= ~OPOST;  // the screen writes its own CR LF
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  g_fd = fd;
  g_saved = saved;
  g_raw = raw;
  g_active = 1;  // before the handlers, so that a signal from here on gives the settings back
  for (int sig : kEndingSignals) {
    if (!ignored(sig)) set_handler(sig, on_ending_signal);
  }
  if (!ignored(SIGTSTP)) set_handler(SIGTSTP, on_stop_signal);
  active_ = true;
  // Keys typed ahead are kept, as the PC keeps them in its keyboard buffer.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) restore();
}

RawTerminal::~RawTerminal() {
  restore();
}

void RawTerminal::restore() {
  if (!active_) return;
  active_ = false;
  g_active = 0;
  tcsetattr(g_fd, TCSANOW, &g_saved);
  for (int sig : kEndingSignals) {
    if (!ignored(sig)) set_handler(sig, SIG_DFL);
  }
  if (!ignored(SIGTSTP)) set_handler(SIGTSTP, SIG_DFL);
}

}  // namespace quentaro
