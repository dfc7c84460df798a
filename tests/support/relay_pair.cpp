/*
 * Runs programs joined by a line relay and collects what each of them says. LineRelay starts the
 * relay and waits for the names of its two line ends; RelayPair::run() then starts one program on
 * each, and a single poll loop feeds and drains both until they end or time runs out. The relay is
 * finished last, so that its report covers the whole run. PlainProgram runs one program on a given
 * line, with its output in a file that can be read at any moment.
 */
#include "tests/support/relay_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace tolvar::testing {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kRelayBin = TOLVAR_LINE_RELAY_BIN;
const char* const kProgramBin = TOLVAR_PROGRAM_BIN;

int status_of(int raw) {
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Never negative, because poll takes a negative timeout as "wait forever".
int millis_until(Clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads what there is; false at the end of the stream.
bool drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t got = read(fd, buf, sizeof buf);
  if (got > 0) {
    into.append(buf, static_cast<size_t>(got));
    return true;
  }
  // An interrupted read or one that finds nothing yet leaves the stream open. Only end of file or
  // another error makes the caller close it.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A child process with its stdin, stdout and stderr on pipes; in a process
// group of its own, so that a kill reaches what it started too.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;

  bool start(const std::vector<std::string>& argv, const std::string& cwd, std::string& reason) {
    int pin[2], pout[2], perr[2];
    if (pipe2(pin, O_CLOEXEC) != 0 || pipe2(pout, O_CLOEXEC) != 0 || pipe2(perr, O_CLOEXEC) != 0) {
      reason = std::string("pipe: ") + strerror(errno);
      return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      dup2(pin[0], 0);
      dup2(pout[1], 1);
      dup2(perr[1], 2);
      // HOME moves along with the directory, so that files the program looks for or writes at home
      // stay in that directory too.
      if (!cwd.empty() && (chdir(cwd.c_str()) != 0 || setenv("HOME", cwd.c_str(), 1) != 0))
        _exit(126);
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);  // also here, so a kill straight after the fork reaches it
    close(pin[0]);
    close(pout[1]);
    close(perr[1]);
    in = pin[1];
    out = pout[0];
    err = perr[0];
    if (pid < 0) {
      reason = std::string("fork: ") + strerror(errno);
      close_all();
      return false;
    }
    // The poll loop must never block on writing while the child waits for its output to be read.
    // The child's end of the pipe is not affected.
    fcntl(in, F_SETFL, O_NONBLOCK);
    return true;
  }
  void close_all() {
    close_fd(in);
    close_fd(out);
    close_fd(err);
  }
};

}  // namespace

// A missing key fails the test but lets it go on with 0. A value that does not begin with a number
// makes stoull throw.
uint64_t RelayReport::count(const std::string& key) const {
  auto it = values.find(key);
  if (it == values.end()) {
    ADD_FAILURE() << "the relay's report has no " << key << "; it said:\n" << text;
    return 0;
  }
  return std::stoull(it->second);
}

std::string RelayReport::end() const {
  auto it = values.find("end");
  return it == values.end() ? "" : it->second;
}

LineRelay::LineRelay(const std::vector<std::string>& args) {
  // Writing to a program that has ended then fails with an error instead of killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  // A --report among the arguments takes the report line elsewhere.
  std::vector<std::string> argv = {kRelayBin, "--report", "-"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child;
  if (!child.start(argv, "", error_)) return;
  close_fd(child.in);
  // Child has no destructor, so copying its descriptors hands them over; the LineRelay destructor
  // closes them.
  pid_ = child.pid;
  out_ = child.out;
  err_ = child.err;
  // The names come first, as "A PATH" and "B PATH" lines.
  Clock::time_point until = Clock::now() + 10s;
  while (Clock::now() < until && (out_ >= 0 || err_ >= 0)) {
    // The output may arrive in pieces, so all of it is parsed again each round.
    std::istringstream lines(out_text_);
    std::string line;
    int got = 0;
    // good() is false for a last line without its newline, so a path that has only half arrived is
    // not taken for a name.
    while (std::getline(lines, line) && got < 2 && lines.good()) {
      if (line.rfind("A ", 0) == 0) a_ = line.substr(2), ++got;
      if (line.rfind("B ", 0) == 0) b_ = line.substr(2), ++got;
    }
    if (got == 2) return;
    // A name found without the other is dropped, so that a failed start leaves neither set.
    a_.clear();
    b_.clear();
    pump(std::min(until, Clock::now() + 50ms));
  }
  error_ = "the relay gave no names; it said: " + err_text_;
}

LineRelay::~LineRelay() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  close_fd(out_);
  close_fd(err_);
}

// Keeps reading until the given time or until both streams have closed; data arriving does not
// make it return early.
void LineRelay::pump(Clock::time_point until) {
  while (out_ >= 0 || err_ >= 0) {
    struct pollfd fds[2];
    nfds_t n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    int ready = poll(fds, n, millis_until(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      bool is_out = fds[i].fd == out_;
      if (!drain(fds[i].fd, is_out ? out_text_ : err_text_)) close_fd(is_out ? out_ : err_);
    }
  }
}

// A process can be waited for only once, so the result is kept in status_ and later calls answer
// from it. False means it is still running or was never started.
bool LineRelay::reap(bool block) {
  if (status_ >= 0) return true;
  if (pid_ <= 0) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, block ? 0 : WNOHANG) != pid_) return false;
  status_ = status_of(raw);
  return true;
}

bool LineRelay::wait_for_end(std::chrono::milliseconds limit) {
  Clock::time_point until = Clock::now() + limit;
  // Output is drained before the exit is checked, since a relay blocked on a full pipe could not
  // end. If a stream stays open, this alone uses up the limit.
  pump(until);
  while (!reap(false)) {
    if (Clock::now() >= until) return false;
    usleep(2000);
  }
  return true;
}

RelayReport LineRelay::finish(std::chrono::milliseconds limit) {
  RelayReport report;
  if (pid_ <= 0) {
    report.text = error_;
    return report;
  }
  // SIGTERM, not SIGKILL, leaves the relay a chance to write its report before it goes.
  if (!reap(false)) kill(pid_, SIGTERM);
  if (!wait_for_end(limit)) {
    kill(pid_, SIGKILL);
    reap(true);
    pump(Clock::now() + 1s);
    err_text_ += "\n(the relay did not end within the time given: killed)";
  }
  report.status = status_;
  report.text = err_text_;
  // The report line is the last line that holds "seconds=".
  std::istringstream lines(out_text_);
  std::string line, last;
  while (std::getline(lines, line))
    if (line.rfind("seconds=", 0) == 0) last = line;
  // Splits the line at blanks and each field at its first "=": "seconds=0.5 end=x" gives seconds
  // 0.5 and end x. Without a report line, values stays empty.
  std::istringstream fields(last);
  std::string field;
  while (fields >> field)
    if (size_t eq = field.find('='); eq != std::string::npos)
      report.values[field.substr(0, eq)] = field.substr(eq + 1);
  return report;
}

RelayPair::RelayPair(std::vector<std::string> relay_args) : relay_args_{"--linger", "0.1"} {
  relay_args_.insert(relay_args_.end(), relay_args.begin(), relay_args.end());
}

PairResult RelayPair::run(const SideRun& a, const SideRun& b, std::chrono::milliseconds timeout) {
  PairResult result;
  Clock::time_point until = Clock::now() + timeout;
  LineRelay relay(relay_args_);
  if (!relay.started()) {
    result.failure = "the relay did not start: " + relay.error();
    result.relay = relay.finish(1s);
    return result;
  }

  // Ties one program to its settings and its place in the result; the references let the loop
  // write straight into what run() returns.
  struct Side {
    const char* label;
    const SideRun& run;
    SideResult& result;
    std::string line;
    std::string cwd;
    Child child;
    size_t written = 0;
    bool exited = false;
  };
  Side sides[2] = {{"A", a, result.a, relay.a(), dir_a_.str(), {}},
                   {"B", b, result.b, relay.b(), dir_b_.str(), {}}};
  for (Side& s : sides) {
    std::vector<std::string> argv = {kProgramBin, "--com1", s.line};
    argv.insert(argv.end(), s.run.args.begin(), s.run.args.end());
    std::string reason;
    if (!s.child.start(argv, s.cwd, reason)) {
      result.failure += std::string("side ") + s.label + " did not start: " + reason + "\n";
      // Keeps the side out of the waits and kills below, which need a real pid. The other side
      // still runs.
      s.exited = true;
      continue;
    }
    if (s.run.input.empty() && !s.run.keep_input_open) close_fd(s.child.in);
  }

  // Both run at once: feed their input and collect their output together.
  for (;;) {
    // Two sides with three streams each make six at most. owner and which run parallel to fds and
    // tell whose stream each entry is.
    struct pollfd fds[6];
    Side* owner[6];
    int* which[6];
    nfds_t n = 0;
    for (Side& s : sides) {
      for (int* fd : {&s.child.in, &s.child.out, &s.child.err}) {
        // Input that is all written but kept open is left out: an idle pipe is writable at once,
        // so poll would return immediately every time.
        if (*fd < 0 || (fd == &s.child.in && s.written == s.run.input.size())) continue;
        fds[n] = {*fd, static_cast<short>(fd == &s.child.in ? POLLOUT : POLLIN), 0};
        owner[n] = &s;
        which[n++] = fd;
      }
    }
    bool running = false;
    for (Side& s : sides) {
      // A side is reaped only after both its outputs have ended, so nothing it printed is lost.
      if (!s.exited && s.child.out < 0 && s.child.err < 0) {
        int raw = 0;
        if (waitpid(s.child.pid, &raw, WNOHANG) == s.child.pid) {
          s.result.status = status_of(raw);
          s.exited = true;
          close_fd(s.child.in);
        }
      }
      running = running || !s.exited;
    }
    if (!running) break;
    // Checked after the reaping, so a side that has just ended is not reported as killed.
    if (Clock::now() >= until) {
      std::string still;
      for (Side& s : sides) {
        if (s.exited) continue;
        // The negative pid reaches the whole process group, including what the program started. If
        // there is no such group, the program alone is killed.
        if (kill(-s.child.pid, SIGKILL) != 0) kill(s.child.pid, SIGKILL);
        int raw = 0;
        waitpid(s.child.pid, &raw, 0);
        s.result.status = status_of(raw);
        s.result.killed = true;
        still += std::string(still.empty() ? "" : " and ") + "side " + s.label + " (process " +
                 std::to_string(s.child.pid) + ")";
      }
      result.failure +=
          still + " still running after " + std::to_string(timeout.count()) + " ms: killed\n";
      break;
    }
    // Both pipes closed but not yet reaped: look again shortly.
    int wait_ms = std::min(millis_until(until), n == 0 ? 5 : 100);
    // After an interrupted poll the revents are still the zeros set above, so the loop below skips
    // every entry and the round starts again.
    if (poll(fds, n, wait_ms) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      Side& s = *owner[i];
      if (which[i] == &s.child.in) {
        const std::string& input = s.run.input;
        ssize_t put = write(s.child.in, input.data() + s.written, input.size() - s.written);
        if (put > 0) s.written += static_cast<size_t>(put);
        bool all = s.written == input.size();
        // A full pipe or an interruption is tried again next round; another error closes the
        // input. So does the end of the text, unless the side wants its stdin left open.
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || (all && !s.run.keep_input_open))
          close_fd(s.child.in);
        continue;
      }
      std::string& into = which[i] == &s.child.out ? s.result.out : s.result.err;
      if (!drain(*which[i], into)) close_fd(*which[i]);
    }
  }
  for (Side& s : sides) s.child.close_all();

  // The relay ends by itself once both lines have been closed for a moment.
  relay.wait_for_end(3s);
  result.relay = relay.finish(5s);
  return result;
}

// stdout and stderr both go to one file, so the program cannot block on a full pipe when the test
// does not read.
PlainProgram::PlainProgram(const std::string& line, const std::filesystem::path& dir,
                           const std::string& input, bool keep_input_open)
    : out_path_(dir / ".out") {
  int in[2];
  if (pipe(in) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    // This pipe is made without close-on-exec, so the child must drop both ends itself. With a
    // copy of the write end left, its stdin would never end.
    close(in[0]);
    close(in[1]);
    if (chdir(dir.c_str()) != 0 || setenv("HOME", dir.c_str(), 1) != 0) _exit(126);
    execl(kProgramBin, kProgramBin, "--com1", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  in_ = in[1];
  if (write(in_, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      !keep_input_open)
    close_input();
}

PlainProgram::~PlainProgram() {
  close_input();
  if (pid_ > 0 && status_ < 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void PlainProgram::close_input() {
  close_fd(in_);
}

// Reaches only the program, while the destructor kills its whole group.
void PlainProgram::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int PlainProgram::wait(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (pid_ > 0 && status_ < 0 && Clock::now() < until) {
    int raw = 0;
    // wait4 also fills in the CPU time used, so cpu_seconds() has its figures only after wait()
    // has seen the program end.
    if (wait4(pid_, &raw, WNOHANG, &usage_) == pid_)
      status_ = status_of(raw);
    else
      usleep(20000);
  }
  return status_;
}

// Reads the file from the start at each call, so the result grows while the program runs.
std::string PlainProgram::output() const {
  std::ifstream in(out_path_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool PlainProgram::wait_for(const std::string& text, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  // Looks before checking the time, so even a zero limit gets one look.
  while (output().find(text) == std::string::npos) {
    if (Clock::now() >= until) return false;
    usleep(20000);
  }
  return true;
}

// User and system time together: 1 s and 250000 microseconds count as 1.25.
double PlainProgram::cpu_seconds() const {
  auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return secs(usage_.ru_utime) + secs(usage_.ru_stime);
}

}  // namespace tolvar::testing
