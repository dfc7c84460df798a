#include "pc/linux/linux_platform.h"

#include <errno.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "pc/linux/signals.h"

namespace tolvar::linux_pc {

std::string current_directory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

LinuxPlatform::LinuxPlatform(std::unique_ptr<LinuxConsole> console, std::string start_dir)
    : console_(std::move(console)), drives_(std::move(start_dir)) {
  Signals::install(console_->plain() ? -1 : STDOUT_FILENO);
}

LinuxPlatform::~LinuxPlatform() { shutdown(); }

void LinuxPlatform::shutdown() { console_->shutdown(); }

std::optional<std::string> LinuxPlatform::environment(std::string_view name) const {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Millis LinuxPlatform::now() const {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void LinuxPlatform::take_signals() {
  SignalEvents ev = Signals::take();
  if (ev.terminate != 0) terminate(128 + ev.terminate);
  if (ev.resize) console_->on_resize();
  if (ev.interrupt) raise_break();
}

void LinuxPlatform::wait(std::optional<Millis> deadline) {
  take_signals();
  console_->read_input();
  if (console_->key_waiting() || console_->input_ended()) return;
  console_->present();

  struct pollfd fds[2];
  int n = 0;
  int in = console_->input_fd();
  if (in >= 0) fds[n++] = {in, POLLIN, 0};
  if (Signals::wake_fd() >= 0) fds[n++] = {Signals::wake_fd(), POLLIN, 0};
  int timeout = -1;
  if (deadline) {
    Millis left = *deadline - now();
    timeout = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
  }
  int r = poll(fds, static_cast<nfds_t>(n), timeout);
  if (r < 0 && errno != EINTR) return;
  take_signals();
  console_->read_input();
}

void LinuxPlatform::terminate(int status) {
  shutdown();
  std::_Exit(status);
}

int LinuxPlatform::run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  console_->suspend();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = -1;
  if (pid > 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  console_->resume();
  if (pid < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
  return -1;
}

}  // namespace tolvar::linux_pc
