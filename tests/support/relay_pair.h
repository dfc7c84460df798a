// Two programs joined by the line relay (build/line-relay): the relay on its
// own (LineRelay), for tests that drive the two lines themselves, and two
// build/tolvar-ms processes talking through it (RelayPair).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_platform.h"

namespace tolvar::testing {

using namespace std::chrono_literals;

// What the relay said at its end.
struct RelayReport {
  int status = -1;   // its exit status, or 128 + signal
  std::string text;  // its standard error: the report for people, and any message
  std::map<std::string, std::string> values;  // the key=value report line

  bool has(const std::string& key) const { return values.count(key) != 0; }
  // A count of the report line; a missing key fails the test.
  uint64_t count(const std::string& key) const;
  std::string end() const;  // "signal", "duration", "closed", "error"
};

// build/line-relay running with "--report -" and the given options.
class LineRelay {
 public:
  explicit LineRelay(const std::vector<std::string>& args = {});
  ~LineRelay();
  LineRelay(const LineRelay&) = delete;
  LineRelay& operator=(const LineRelay&) = delete;

  // False when it did not start or did not give the two names; error() says why.
  bool started() const { return !a_.empty() && !b_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& a() const { return a_; }  // the slave of side A
  const std::string& b() const { return b_; }
  pid_t pid() const { return pid_; }

  // Waits up to `limit` for it to end by itself.
  bool wait_for_end(std::chrono::milliseconds limit);
  // Ends it with SIGTERM (unless it has ended) and gives its report. One
  // that is still there after `limit` is killed, and the report says so.
  RelayReport finish(std::chrono::milliseconds limit = 10s);

 private:
  // Collects its output until `until` or the end of both streams.
  void pump(std::chrono::steady_clock::time_point until);
  bool reap(bool block);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
  int status_ = -1;
  std::string a_, b_;
  std::string error_;
};

// One side's program: what it gets on stdin (plain mode), and its arguments
// after "--com1 LINE" (options, then commands).
struct SideRun {
  std::string input;
  std::vector<std::string> args;
  // Keep stdin open after the input, so the program waits for more at its
  // prompt (the end of input acts as EXIT) until the other side or the
  // time-out ends it.
  bool keep_input_open = false;
};

struct SideResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  bool killed = false;  // still running at the time-out
};

struct PairResult {
  SideResult a;
  SideResult b;
  RelayReport relay;
  std::string failure;  // empty when both ended in time: otherwise what went wrong
  bool ok() const { return failure.empty(); }
};

// Two build/tolvar-ms processes, side A on the relay's line A and side B on
// line B, each in a temporary working directory of its own (drive C:, and
// HOME, so no init file of the user's is found).
class RelayPair {
 public:
  // Options of the relay, after the pair's own ("--linger 0.1", so a run
  // ends soon after both programs have).
  explicit RelayPair(std::vector<std::string> relay_args = {});

  const std::filesystem::path& dir_a() const { return dir_a_.path(); }
  const std::filesystem::path& dir_b() const { return dir_b_.path(); }

  // Starts the relay and both programs at once and waits for both to end,
  // collecting what they wrote; at `timeout` both are killed and the
  // failure says which were still running. The relay's report comes after.
  PairResult run(const SideRun& a, const SideRun& b, std::chrono::milliseconds timeout = 60s);

 private:
  std::vector<std::string> relay_args_;
  TempDir dir_a_;
  TempDir dir_b_;
};

// One build/tolvar-ms on a line of its own, in plain mode, in `dir` (its
// drive C: and HOME): its input through a pipe, written at once (typed
// ahead) and kept open unless asked otherwise, its output in dir/.out.
class PlainProgram {
 public:
  PlainProgram(const std::string& line, const std::filesystem::path& dir, const std::string& input,
               bool keep_input_open = true);
  ~PlainProgram();
  PlainProgram(const PlainProgram&) = delete;
  PlainProgram& operator=(const PlainProgram&) = delete;

  void close_input();
  void signal(int sig);
  // Its exit status (128 + signal when a signal ended it), or -1 when it is
  // still running after `limit`.
  int wait(std::chrono::milliseconds limit);
  std::string output() const;
  // Waits until the output holds the text.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit);
  // User and system time it used, once it has ended.
  double cpu_seconds() const;

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int status_ = -1;
  struct rusage usage_ {};
  std::filesystem::path out_path_;
};

// The timer settings of a transfer between two programs: both sides give
// up on a silent line within seconds, so a run that goes wrong ends
// instead of hanging, and a receiver waits long enough for its sender to
// start.
inline const std::string kTimers = "set timer on\nset send timeout 2\n";

// Whether a program's output holds the text.
inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace tolvar::testing
