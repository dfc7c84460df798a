// The built program and what it shares with its parent: the signals that
// end or interrupt it at any moment, its standard descriptors and input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tolvar::testing {
namespace {

const std::string kBin = TOLVAR_BIN;

// The program running with stdin on `in_fd` (kept open by the test too)
// and stdout on a pipe the test reads.
class Running {
 public:
  Running(const std::vector<std::string>& args, int in_fd) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in_fd, 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> argv = {kBin, "--com1", "pty:cat"};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> p;
      for (std::string& a : argv) p.push_back(a.data());
      p.push_back(nullptr);
      execv(p[0], p.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Running() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // Reads the output (up to 10 s) until it holds `text`.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 500 && out.find(text) == std::string::npos; ++i) {
      struct pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
      }
    }
    return out.find(text) != std::string::npos;
  }
  // The exit status (128 + signal), waiting up to 10 s; -1 if it runs on.
  int finish() {
    for (int i = 0; i < 1000 && status_ < 0; ++i) {
      wait_for("\x01");  // drains the output meanwhile
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return status_;
  }
  void signal(int sig) { kill(pid_, sig); }

  std::string out;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
};

struct Pipe {
  Pipe() {
    if (pipe(fd) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void write_text(const std::string& s) {
    ssize_t n = write(fd[1], s.data(), s.size());
    (void)n;
  }
  int fd[2];
};

// A macro that calls itself runs without ever waiting for a key.
TEST(Signals, EndOrInterruptACommandLoopThatNeverWaits) {
  struct {
    int sig;
    int status;
  } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGINT, 0}};
  for (const auto& c : cases) {
    Pipe in;
    // The line typed ahead after DO waits in the queue while the macro runs.
    in.write_text("define r do r\ndo r\nexit\n");
    Running r({}, in.fd[0]);
    // Shown once the loop runs (the display is kept up to date meanwhile).
    ASSERT_TRUE(r.wait_for("Tolvar-MS>do r"));
    usleep(100000);
    r.signal(c.sig);
    EXPECT_EQ(r.finish(), c.status) << c.sig << r.out;
    if (c.sig == SIGINT) {
      EXPECT_NE(r.out.find("\n?Command file or macro interrupted\nTolvar-MS>exit\n"),
                std::string::npos)
          << r.out;
    }
  }
}

TEST(Signals, EndlessInputIsReadInBoundsAndTermEndsIt) {
  int zero = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  Running r({}, zero);
  close(zero);
  // NULs are keys without a character: the prompt is never even drawn.
  ASSERT_TRUE(r.wait_for("Type ? for help"));
  usleep(200000);
  r.signal(SIGTERM);
  EXPECT_EQ(r.finish(), 143);
}

TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNull) {
  // With stdin closed the program would otherwise wait on a pipe of its own.
  ProcessResult r = run_process(
      {"/bin/sh", "-c", "timeout -s KILL 10 " + kBin + " --com1 pty:cat <&- 2>&-; echo $?"}, "");
  EXPECT_NE(r.out.find("Tolvar-MS>"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "0\n") << r.out;
}

TEST(StandardDescriptors, StdinSharedWithTheParentKeepsItsFlags) {
  Pipe in;
  int before = fcntl(in.fd[0], F_GETFL);
  Running r({}, in.fd[0]);
  ASSERT_TRUE(r.wait_for("Tolvar-MS>"));
  EXPECT_EQ(fcntl(in.fd[0], F_GETFL), before) << "the program changed the shared stdin";
  in.write_text("help\nexit\n");
  EXPECT_EQ(r.finish(), 0);
  EXPECT_NE(r.out.find("STATUS\t\tTAKE"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvar::testing
