// What the line relay costs: unpaced throughput and the relay's CPU time per
// MiB, and paced, how close it keeps to its speed and what share of a CPU
// it uses meanwhile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// build/line-relay with two ends opened as programs open their lines.
class Relay {
 public:
  explicit Relay(const std::vector<std::string>& options) {
    int out[2];
    // A failure here leaves both descriptors at -1, so ok() reports false and the destructor has
    // nothing to close or stop.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {LINE_RELAY_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // dup2 clears close-on-exec on the copy, so descriptor 1 survives execv while both original
      // pipe ends close there.
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execv(args[0], args.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
      // the benchmark process.
      _exit(127);
    }
    // With the parent's write end gone, read returns 0 if the child dies early; left open, the
    // loop below would block forever.
    close(out[1]);
    std::string names;
    char buf[256];
    ssize_t n;
    // The names may arrive in pieces, so reading goes on until two whole lines, one per end, are
    // in.
    while (std::count(names.begin(), names.end(), '\n') < 2 &&
           (n = read(out[0], buf, sizeof buf)) > 0)
      names.append(buf, static_cast<size_t>(n));
    close(out[0]);
    std::istringstream lines(names);
    std::string side, path;
    while (lines >> side >> path) (side == "A" ? a_ : b_) = open_end(path);
  }
  // waitpid reaps the child, so no zombie is left behind when each benchmark starts its own relay.
  ~Relay() {
    if (a_ >= 0) close(a_);
    if (b_ >= 0) close(b_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return a_ >= 0 && b_ >= 0; }
  int a() const { return a_; }
  int b() const { return b_; }
  // The relay's user and system CPU time so far.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may itself hold spaces or parentheses, so fields are counted
    // from the last ')'. The next one is field 3; 14 and 15 are user and system time in clock
    // ticks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
      if (i >= 14) ticks += std::stod(f);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  static int open_end(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios t;
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
      // Raw mode keeps the terminal layer from echoing, translating or holding back bytes until a
      // line end.
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
  }
  pid_t pid_ = -1;
  int a_ = -1, b_ = -1;
};

// Writes `n` bytes at A and reads them at B.
bool push(const Relay& relay, size_t n) {
  static const std::string block(8192, 'x');
  size_t sent = 0, got = 0;
  char buf[16384];
  while (got < n) {
    // Once all is sent, A is polled for no events; a writable A would otherwise wake poll at once,
    // over and over, while B drains.
    struct pollfd p[2] = {{relay.a(), static_cast<short>(sent < n ? POLLOUT : 0), 0},
                          {relay.b(), POLLIN, 0}};
    if (poll(p, 2, 5000) <= 0) return false;
    if (p[0].revents & POLLOUT) {
      // The descriptor does not block, so a write may take only part of the block; sent advances
      // by what was taken.
      ssize_t w = write(relay.a(), block.data(), std::min(block.size(), n - sent));
      if (w > 0) sent += static_cast<size_t>(w);
    }
    if (p[1].revents & POLLIN) {
      ssize_t r = read(relay.b(), buf, sizeof buf);
      if (r > 0) got += static_cast<size_t>(r);
    }
  }
  return true;
}

void BM_RelayUnpaced(benchmark::State& state) {
  Relay relay({});
  if (!relay.ok()) return state.SkipWithError("the relay did not start");
  const size_t mib = 1 << 20;
  for (auto _ : state)
    if (!push(relay, mib)) return state.SkipWithError("the bytes did not arrive");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mib));
  state.counters["relay_cpu_s_per_MiB"] =
      relay.cpu_seconds() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RelayUnpaced)->Unit(benchmark::kMillisecond);

// Half a second of line time per iteration.
void BM_RelayPaced(benchmark::State& state) {
  const auto baud = static_cast<size_t>(state.range(0));
  Relay relay({"--baud", std::to_string(baud)});
  if (!relay.ok()) return state.SkipWithError("the relay did not start");
  // At ten bits per byte, baud / 10 bytes pass in a second and baud / 20 in half: 480 bytes at
  // 9600, 5760 at 115200.
  const size_t n = baud / 20;
  double line_time = 0;
  Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!push(relay, n)) return state.SkipWithError("the bytes did not arrive");
    line_time += 0.5;
  }
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  state.counters["speed_ratio"] = line_time / wall;  // 1: the line ran at its speed
  state.counters["relay_cpu_share"] = relay.cpu_seconds() / wall;
}
// Four iterations make two seconds of line time at either speed.
BENCHMARK(BM_RelayPaced)->Arg(9600)->Arg(115200)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
