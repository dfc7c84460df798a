// What a command came to. When the program runs the commands of its own
// command line, the worst of them is its exit status: 0 when every command
// did what it was asked, 1 when one failed or was interrupted, 2 when a
// line could not be used.
//
// The command loop works each command's result out as a value of that
// command's pass (the handler's answer, a line thrown away after an error,
// what the line did meanwhile) and adds it to the run's. The parts of a
// command that end without telling their handler report here instead: a
// transfer where the transfer display shows its end, a remote command that
// fails without a transfer (an exchange that goes unanswered, an error
// packet in answer). The loop takes those reports at the end of every
// command, so that none of them is counted for another.
#pragma once

#include <cstdint>

namespace tolvar {

class RunOutcome {
 public:
  enum class Result : uint8_t { kCompleted = 0, kFailed = 1, kLineUnusable = 2 };

  static Result worse(Result a, Result b) { return a > b ? a : b; }

  // The running command's parts.
  void report(Result r) { reported_ = worse(reported_, r); }
  void failed() { report(Result::kFailed); }
  void line_unusable() { report(Result::kLineUnusable); }

  // The command loop: what was reported since the last take, which is
  // then forgotten.
  Result take_reports() {
    Result r = reported_;
    reported_ = Result::kCompleted;
    return r;
  }

  static int exit_status(Result r) { return static_cast<int>(r); }

 private:
  Result reported_ = Result::kCompleted;
};

}  // namespace tolvar
