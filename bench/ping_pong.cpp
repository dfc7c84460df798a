// The round-trip rate of a line: two ends, each in its own process, pass a
// message back and forth; each waits for the other's whole message before
// it answers. It is the ceiling for a stop-and-wait transfer over the same
// path (one data packet out, one acknowledgement back per round trip).
//
//   bench_ping_pong [--rounds N] [--size BYTES] LINE-A LINE-B
//   bench_ping_pong [--rounds N] [--size BYTES] --pty
//
// LINE-A and LINE-B are the two lines of the line relay; --pty makes a bare
// pseudo-terminal pair (end A the master, end B the slave). Defaults: 5000
// rounds of 100 bytes, after 200 rounds not timed. Prints one line:
//   rounds=N size=B seconds=S round_trips_per_second=R
// Exit status 0 when every answer came back intact, 1 when not (or a line
// stayed silent for 5 seconds), 2 for bad arguments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSilenceMs = 5000;
constexpr int kWarmUpRounds = 200;
constexpr size_t kMaxSize = 4096;

struct Options {
  long rounds = 5000;
  size_t size = 100;
  bool pty = false;
  std::string line_a, line_b;
};

// One end's descriptor, closed when the end is done with it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool make_raw(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

// A line as a program opens its serial line: never through a link, never
// waiting for carrier, then raw.
Fd open_line(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    std::fprintf(stderr, "bench_ping_pong: cannot open %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return Fd();
  }
  if (!make_raw(fd.get())) {
    std::fprintf(stderr, "bench_ping_pong: cannot make %s raw: %s\n", path.c_str(),
                 std::strerror(errno));
    return Fd();
  }
  return fd;
}

// Waits for FD to be ready for EVENTS; false after kSilenceMs of nothing.
bool wait_for(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, kSilenceMs);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put > 0) {
      data += put;
      size -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN && wait_for(fd, POLLOUT)) continue;
    return false;
  }
  return true;
}

// Reads exactly SIZE bytes (one whole message) into BUF.
bool read_message(int fd, char* buf, size_t size) {
  size_t have = 0;
  while (have < size) {
    ssize_t got = ::read(fd, buf + have, size - have);
    if (got > 0) {
      have += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN && wait_for(fd, POLLIN)) continue;
    return false;
  }
  return true;
}

// End B: answers every message with the same bytes, once it has it whole.
int answer(int fd, long rounds, size_t size) {
  std::vector<char> buf(size);
  for (long i = 0; i < rounds; ++i)
    if (!read_message(fd, buf.data(), size) || !write_all(fd, buf.data(), size)) return 1;
  return 0;
}

// End A: sends a message, waits for the whole answer, checks it. Gives the
// seconds that the timed rounds took.
std::optional<double> ask(int fd, long warm_up, long rounds, size_t size) {
  std::vector<char> message(size), reply(size);
  Clock::time_point start = Clock::now();
  for (long i = 0; i < warm_up + rounds; ++i) {
    if (i == warm_up) start = Clock::now();
    // Printable bytes that change every round, so a stale answer shows.
    for (size_t k = 0; k < size; ++k) message[k] = static_cast<char>('!' + (i + k) % 94);
    if (!write_all(fd, message.data(), size) || !read_message(fd, reply.data(), size)) {
      std::fprintf(stderr, "bench_ping_pong: round %ld got no whole answer\n", i);
      return std::nullopt;
    }
    if (reply != message) {
      std::fprintf(stderr, "bench_ping_pong: round %ld came back changed\n", i);
      return std::nullopt;
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto number = [&](long low, long high) -> std::optional<long> {
      if (i + 1 >= argc) return std::nullopt;
      char* end = nullptr;
      errno = 0;
      long v = std::strtol(argv[++i], &end, 10);
      if (errno != 0 || *end != '\0' || v < low || v > high) return std::nullopt;
      return v;
    };
    if (arg == "--rounds") {
      std::optional<long> v = number(1, 100000000);
      if (!v) return std::nullopt;
      o.rounds = *v;
    } else if (arg == "--size") {
      std::optional<long> v = number(1, kMaxSize);
      if (!v) return std::nullopt;
      o.size = static_cast<size_t>(*v);
    } else if (arg == "--pty") {
      o.pty = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return std::nullopt;
    } else {
      lines.push_back(arg);
    }
  }
  if (o.pty != lines.empty()) return std::nullopt;
  if (!o.pty) {
    if (lines.size() != 2) return std::nullopt;
    o.line_a = lines[0];
    o.line_b = lines[1];
  }
  return o;
}

// The two ends' descriptors: the relay's two lines, or a fresh pty pair.
bool open_ends(const Options& o, Fd& a, Fd& b) {
  if (!o.pty) {
    a = open_line(o.line_a);
    b = open_line(o.line_b);
    return a.get() >= 0 && b.get() >= 0;
  }
  a = Fd(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  char name[PATH_MAX];
  if (a.get() < 0 || grantpt(a.get()) != 0 || unlockpt(a.get()) != 0 ||
      ptsname_r(a.get(), name, sizeof name) != 0) {
    std::fprintf(stderr, "bench_ping_pong: cannot make a pseudo-terminal: %s\n",
                 std::strerror(errno));
    return false;
  }
  b = open_line(name);
  return b.get() >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: bench_ping_pong [--rounds N] [--size BYTES] LINE-A LINE-B\n"
                 "       bench_ping_pong [--rounds N] [--size BYTES] --pty\n");
    return 2;
  }
  const Options& o = *options;
  Fd a, b;
  if (!open_ends(o, a, b)) return 1;

  pid_t child = fork();
  if (child < 0) {
    std::perror("bench_ping_pong: fork");
    return 1;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    a.reset();
    _exit(answer(b.get(), kWarmUpRounds + o.rounds, o.size));
  }
  b.reset();
  std::optional<double> seconds = ask(a.get(), kWarmUpRounds, o.rounds, o.size);
  if (!seconds) kill(child, SIGTERM);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!seconds || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("rounds=%ld size=%zu seconds=%.4f round_trips_per_second=%.1f\n", o.rounds, o.size,
              *seconds, static_cast<double>(o.rounds) / *seconds);
  return 0;
}
