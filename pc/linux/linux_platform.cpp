#include "pc/linux/linux_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "pc/linux/child_program.h"
#include "pc/linux/network_line.h"
#include "pc/linux/signals.h"
#include "pc/linux/stdio_line.h"

namespace tolvar::linux_pc {

std::string current_directory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() gives the lowest free descriptor: this one.
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) close(got);
  }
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

std::unique_ptr<SerialLine> make_line(const std::string& name, PrivateTerminfo* terminfo) {
  if (name == kStdioLineName) return std::make_unique<StdioLine>();
  if (is_network_line_name(name)) return std::make_unique<NetworkLine>(name);
  return std::make_unique<LinuxLine>(name, terminfo);
}

SerialLine& LinuxPlatform::serial_line(const std::string& name) {
  // A device or a network line named twice is one line; each pty: line
  // is a host of its own, so COM1 and COM2 never share one.
  std::string key = name;
  if (parse_line_name(name).kind == LineSpec::Kind::kPty) key += '\n' + std::to_string(lines_.size());
  auto it = lines_.find(key);
  if (it == lines_.end()) it = lines_.emplace(key, make_line(name, &terminfo_)).first;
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

void LinuxPlatform::check_signals() {
  if (Signals::pending()) take_signals();
  // The keyboard and the display at most every 20 ms: a source can be
  // read by the megabyte, and what its commands show should still be seen.
  Millis t = now();
  if (t - last_key_check_ < 20) return;
  last_key_check_ = t;
  read_input();
  console_->present();
}

void LinuxPlatform::wait(std::optional<Millis> deadline) {
  wait_on(deadline, true);
}

void LinuxPlatform::wait_for_line(std::optional<Millis> deadline) {
  wait_on(deadline, false);
}

void LinuxPlatform::read_input() {
  console_->read_input();
  // A full key queue is not polled: what waits behind it is read later.
  input_due_ = console_->input_fd() < 0;
}

void LinuxPlatform::wait_on(std::optional<Millis> deadline, bool keys_end_it) {
  // The signals and the keyboard are read when they have something, not at
  // every wait: a transfer waits once for every few characters.
  if (Signals::pending()) take_signals();
  if (input_due_) read_input();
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
  // What was written goes out before anything is waited for.
  if (line_service() != nullptr) line_service()->before_wait();
  if (now() - last_present_ >= kFrame) draw();

  // While a reader waits for characters that take a while to arrive, the
  // line is left alone for that time (keys and signals still end the wait),
  // then what came is taken at once: once per wait.
  bool left_alone = false;
  for (;;) {
    // What the line holds already needs no poll.
    if (line_service() != nullptr && line_service()->ready() && service_line()) return;
    int64_t quiet_us = 0;
    if (!left_alone && line_service() != nullptr) quiet_us = line_service()->quiet_time();
    struct pollfd fds[3];
    int n = 0;
    int in = console_->input_fd();
    int in_slot = n;
    if (in >= 0) fds[n++] = {in, POLLIN, 0};
    if (in < 0) input_due_ = true;
    int wake = Signals::wake_fd();
    int wake_slot = n;
    if (wake >= 0) fds[n++] = {wake, POLLIN, 0};
    int line = -1;
    if (line_service() != nullptr && quiet_us == 0) line = line_service()->wait_handle();
    int line_slot = n;
    if (line >= 0) {
      short events = POLLIN;
      if (line_service()->wants_room()) events |= POLLOUT;
      fds[n++] = {line, events, 0};
    }
    int64_t timeout_us = -1;
    if (deadline) {
      Millis left = *deadline - now();
      timeout_us = left <= 0 ? 0 : left * 1000;
    }
    const bool leaving = quiet_us > 0 && (timeout_us < 0 || quiet_us < timeout_us);
    if (leaving) timeout_us = quiet_us;
    // A line left alone is busy, only slow: the picture waits for its frame
    // rather than cutting the time the characters need into pieces.
    const bool quiet_wait = !drawn && !leaving && (timeout_us < 0 || timeout_us > kQuiet * 1000);
    if (quiet_wait) timeout_us = kQuiet * 1000;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(timeout_us / 1000000);
    ts.tv_nsec = static_cast<long>(timeout_us % 1000000) * 1000;
    int r = ppoll(fds, static_cast<nfds_t>(n), timeout_us < 0 ? nullptr : &ts, nullptr);
    if (r < 0 && errno != EINTR) return;
    if (r == 0 && quiet_wait) {
      draw();  // quiet: the picture goes out, then the wait goes on
      continue;
    }
    if (Signals::pending() || (r > 0 && wake >= 0 && fds[wake_slot].revents != 0)) take_signals();
    if (r > 0 && in >= 0 && fds[in_slot].revents != 0) read_input();
    // Data, a hang-up or an error on the line: the receive handler takes it.
    // A line left alone is read whatever ended the poll, so that a keyboard
    // or a signal that keeps waking the wait cannot keep it unread.
    if (quiet_us > 0 ? service_line()
                     : line >= 0 && r > 0 && fds[line_slot].revents != 0 && service_line())
      return;
    if (r == 0 && quiet_us > 0) {
      // The characters had their time and none came: wait for the line.
      left_alone = true;
      if (!deadline || now() < *deadline) continue;
      return;
    }
    if (keys_end_it || r <= 0) return;
    if (wake >= 0 && fds[wake_slot].revents != 0) return;  // a signal: let the caller see it
    if (deadline && now() >= *deadline) return;
  }
}

void LinuxPlatform::terminate(int status) {
  finish_before_termination();
  shutdown();
  std::_Exit(status);
}

namespace {

// The terminal is the child's from construction to destruction.
class TerminalHandOver {
 public:
  explicit TerminalHandOver(LinuxConsole& console) : console_(console) { console_.suspend(); }
  ~TerminalHandOver() { console_.resume(); }
  TerminalHandOver(const TerminalHandOver&) = delete;
  TerminalHandOver& operator=(const TerminalHandOver&) = delete;

 private:
  LinuxConsole& console_;
};

}  // namespace

int LinuxPlatform::run_program(const std::vector<std::string>& argv, AfterProgram after) {
  if (argv.empty()) return -1;
  // What was written goes out before the program runs, not after it.
  if (line_service() != nullptr) line_service()->before_wait();
  int status;
  {
    // The lines stay open (DTR up) while the child runs; what arrives on
    // them waits in the system until a command reads it.
    TerminalHandOver hand_over(*console_);
    // Drawing the screen again would hide what the program printed.
    const bool key_first =
        after == AfterProgram::kKeyFirst && console_->mode() == Console::Mode::kScreen;
    if (key_first) console_->clear_handed_over();
    status = run_child(argv, drives_.dir(0));
    if (key_first && status >= 0) wait_for_key_on_terminal("\r\nPress any key to continue");
  }
  // A Ctrl-C while the child ran was the child's.
  Signals::discard_interrupt();
  input_due_ = true;
  return status;
}

}  // namespace tolvar::linux_pc
