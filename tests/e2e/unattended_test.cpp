// Runs that nobody watches end by themselves: the packet timer starts on
// when the commands come from the command line or the line is standard
// input and output, and off at the prompt; the init file still decides.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/process.h"
#include "tests/support/relay_pair.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

using namespace std::chrono_literals;

const std::string kBin = TOLVAR_BIN;

// STATUS's timer line of a run of the program in `dir` (its drive C: and
// HOME), in a session of its own so that no terminal of the test's is the
// console: "Timer On" or "Timer Off", with whatever follows on the line.
std::string timer_line(const TempDir& dir, const std::vector<std::string>& args,
                       const std::string& input) {
  std::vector<std::string> argv = {"/usr/bin/setsid", "-w", "/usr/bin/env", "HOME=" + dir.str(),
                                   kBin};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = run_process(argv, input, dir.str());
  const std::string all = r.out + r.err;
  size_t at = all.find("Timer O");
  if (at == std::string::npos) return "no timer line in:\n" + all;
  return all.substr(at, all.find_first_of(" \r\n", at + 6) - at);
}

TEST(Unattended, TheTimerStartsOnForScriptsAndOffAtThePrompt) {
  struct Case {
    const char* what;
    const char* init_file;  // MSTOLVAR.INI, or nullptr for none
    std::vector<std::string> args;
    std::string input;
    const char* expected;
  };
  const Case cases[] = {
      {"commands on the command line", nullptr, {"--com1", "/dev/null", "status"}, "", "Timer On"},
      {"commands at the prompt", nullptr, {"--com1", "/dev/null"}, "status\nexit\n", "Timer Off"},
      {"the init file turns it off",
       "set timer off\n",
       {"--com1", "/dev/null", "status"},
       "",
       "Timer Off"},
      {"the init file sees it on already",
       "status\n",
       {"--com1", "/dev/null", "exit"},
       "",
       "Timer On"},
      {"the line on standard input and output", "status\n", {"--com1", "-"}, "", "Timer On"},
      {"the command line turns it off",
       nullptr,
       {"--com1", "/dev/null", "set timer off, status"},
       "",
       "Timer Off"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.init_file != nullptr) dir.write("MSTOLVAR.INI", c.init_file);
    EXPECT_EQ(timer_line(dir, c.args, c.input), c.expected) << c.what;
  }
}

// The README's own example, `tolvar-ms --com1 LINE 'send *.txt' </dev/null`,
// on a line where nothing answers (the relay's other side is never
// opened): the Send-Init's tries run out on the default timeout and the
// run ends with status 1, instead of waiting for ever.
TEST(Unattended, TheReadmeSendExampleEndsOnASilentLineWithStatus1) {
  TempDir dir;
  dir.write("notes.txt", "some notes\n");
  LineRelay relay;
  ASSERT_TRUE(relay.started()) << relay.error();
  const std::string out_path = (dir.path() / "out.txt").string();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || chdir(dir.str().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    setenv("HOME", dir.str().c_str(), 1);
    execl(kBin.c_str(), kBin.c_str(), "--com1", relay.b().c_str(), "send *.txt",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // 16 tries of the Send-Init, 8 seconds each by default, and room for a
  // busy machine.
  const auto limit = start + 200s;
  int wait_status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &wait_status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(100ms);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &wait_status, 0);
    FAIL() << "still waiting after 200 s:\n" << read_file(out_path);
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(exit_status_of(wait_status), 1) << read_file(out_path);
  EXPECT_TRUE(has(read_file(out_path), "?Unable to receive an acknowledgment from the host"))
      << read_file(out_path);
  // Not before the tries were made: the timer, not something else, ended it.
  EXPECT_GE(seconds.count(), 100) << read_file(out_path);
}

}  // namespace
}  // namespace tolvar::testing
