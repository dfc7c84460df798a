// line-relay: joins two programs' serial lines through two pseudo-terminals,
// optionally paced like a real line and with seeded faults. See --help.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/line_relay/client_watch.h"
#include "tools/line_relay/options.h"
#include "tools/line_relay/pty_end.h"
#include "tools/line_relay/relay.h"
#include "tools/line_relay/report.h"

namespace line_relay {
namespace {

constexpr const char* kName = "line-relay";

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

// Writes a whole file under a new name beside it, then renames it over the
// name: a reader never sees half of it, and a symbolic link at the name is
// replaced, never followed.
bool write_file(const std::string& path, const std::string& text, std::string& reason) {
  if (path == "-") {
    write_all(STDOUT_FILENO, text);
    return true;
  }
  std::string temp = path + ".tmp" + std::to_string(getpid());
  int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  write_all(fd, text);
  bool ok = ::close(fd) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    reason = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
  }
  return ok;
}

void say(const std::string& text) {
  write_all(STDERR_FILENO, std::string(kName) + ": " + text + "\n");
}

int run(const std::vector<std::string>& args) {
  ParsedOptions parsed = parse_options(args);
  if (!parsed.error.empty()) {
    say(parsed.error);
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    write_all(STDOUT_FILENO, usage_text());
    return 0;
  }
  std::random_device entropy;
  uint64_t seed = options.seed ? *options.seed : (uint64_t{entropy()} << 32) | entropy();

  // The ending signals are read in the poll loop; a side going away must
  // not kill the relay through SIGPIPE.
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signal_fd = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd < 0) {
    say(std::string("cannot read signals: ") + std::strerror(errno));
    return 1;
  }
  // A paced byte should leave when its time comes, not up to 50 us later.
  if (options.a_to_b.baud != 0 || options.b_to_a.baud != 0) prctl(PR_SET_TIMERSLACK, 1UL);

  // The speed the slaves show their programs: the pace, or a common one
  // when the line is unpaced or paced differently each way.
  uint32_t shown_baud = options.a_to_b.baud == options.b_to_a.baud && options.a_to_b.baud != 0
                            ? options.a_to_b.baud
                            : 9600;
  PtyEnd a, b;
  ClientWatch watch;
  std::string reason;
  if (!a.open(shown_baud, reason) || !b.open(shown_baud, reason)) {
    say(reason);
    return 1;
  }
  // Without the watch (inotify instances are limited) the relay still works
  // and ends on a signal or at its duration.
  if (!watch.start(a.name(), b.name(), reason))
    say(reason + "; it will not end when both sides close");
  std::string names = "A " + a.name() + "\nB " + b.name() + "\n";
  write_all(STDOUT_FILENO, names);
  if (!options.names_file.empty() && !write_file(options.names_file, names, reason)) {
    say(reason);
    return 1;
  }

  Relay relay(options, seed, a, b, watch, signal_fd);
  std::string error;
  EndReason end = relay.run(error);
  if (end == EndReason::kError) say(error);
  Report report = relay.report(end);
  write_all(STDERR_FILENO, human_report(report));
  if (!options.report_file.empty() &&
      !write_file(options.report_file, machine_report(report), reason)) {
    say(reason);
    return 1;
  }
  ::close(signal_fd);
  return end == EndReason::kError ? 1 : 0;
}

}  // namespace
}  // namespace line_relay

int main(int argc, char** argv) {
  return line_relay::run(std::vector<std::string>(argv + 1, argv + argc));
}
