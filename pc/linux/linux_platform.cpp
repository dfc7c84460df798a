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

LinuxPlatform::LinuxPlatform(std::unique_ptr<LinuxConsole> console, std::string start_dir,
                             std::string printer)
    : console_(std::move(console)),
      drives_(std::move(start_dir)),
      files_(drives_, std::move(printer)) {
  Signals::install(console_->plain() ? -1 : STDOUT_FILENO);
}

LinuxPlatform::~LinuxPlatform() {
  shutdown();
}

void LinuxPlatform::shutdown() {
  for (auto& [name, line] : lines_) line->close();
  console_->shutdown();
}

SerialLine& LinuxPlatform::serial_line(const std::string& name) {
  auto it = lines_.find(name);
  if (it == lines_.end())
    it = lines_.emplace(name, std::make_unique<LinuxLine>(name, &terminfo_)).first;
  return *it->second;
}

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
  wait_on(deadline, true);
}

void LinuxPlatform::wait_for_line(std::optional<Millis> deadline) {
  wait_on(deadline, false);
}

void LinuxPlatform::wait_on(std::optional<Millis> deadline, bool keys_end_it) {
  take_signals();
  console_->read_input();
  if (keys_end_it && (console_->key_waiting() || console_->input_ended())) return;
  // The screen is drawn at most once a frame while the line keeps bringing
  // bytes, never per character; once nothing has come for a moment it is
  // drawn at once.
  bool drawn = false;
  auto draw = [&] {
    console_->present();
    last_present_ = now();
    drawn = true;
  };
  if (now() - last_present_ >= kFrame) draw();

  for (;;) {
    // What the line holds already needs no poll.
    if (line_service() != nullptr && line_service()->ready() && service_line()) return;
    struct pollfd fds[3];
    int n = 0;
    int in = console_->input_fd();
    if (in >= 0) fds[n++] = {in, POLLIN, 0};
    int wake = Signals::wake_fd();
    int wake_slot = n;
    if (wake >= 0) fds[n++] = {wake, POLLIN, 0};
    int line = line_service() != nullptr ? line_service()->wait_handle() : -1;
    int line_slot = n;
    if (line >= 0) fds[n++] = {line, POLLIN, 0};
    int timeout = -1;
    if (deadline) {
      Millis left = *deadline - now();
      timeout = left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    const bool quiet_wait = !drawn && (timeout < 0 || timeout > kQuiet);
    if (quiet_wait) timeout = static_cast<int>(kQuiet);
    int r = poll(fds, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno != EINTR) return;
    if (r == 0 && quiet_wait) {
      draw();  // quiet: the picture goes out, then the wait goes on
      continue;
    }
    take_signals();
    console_->read_input();
    // Data, a hang-up or an error on the line: the receive handler takes it.
    if (line >= 0 && r > 0 && fds[line_slot].revents != 0 && service_line()) return;
    if (keys_end_it || r <= 0) return;
    if (wake >= 0 && fds[wake_slot].revents != 0) return;  // a signal: let the caller see it
    if (deadline && now() >= *deadline) return;
  }
}

void LinuxPlatform::terminate(int status) {
  shutdown();
  std::_Exit(status);
}

int LinuxPlatform::run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::string dir = drives_.dir(0);
  console_->suspend();
  pid_t pid = fork();
  if (pid == 0) {
    // The child starts in the current drive's directory; the program
    // itself never changes its working directory.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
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
