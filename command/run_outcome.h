// How the transfer and remote commands of a run ended. When the program
// runs the commands of its own command line, this is its exit status: 0
// when every transfer and remote command completed, 1 when one failed or
// was interrupted, 2 when a line could not be used.
//
// Transfers are recorded where they end (the program's transfer display
// reports each end_of_transfer); a line that could not be had is counted
// by the serial port driver. A remote command that fails without a
// transfer (an exchange that goes unanswered, an error packet in answer)
// reports failed() itself.
#pragma once

#include <cstdint>

namespace tolvar {

class RunOutcome {
 public:
  enum class Result : uint8_t { kCompleted = 0, kFailed = 1, kLineUnusable = 2 };

  void report(Result r) {
    if (r > worst_) worst_ = r;
  }
  void failed() { report(Result::kFailed); }
  void line_unusable() { report(Result::kLineUnusable); }

  Result worst() const { return worst_; }
  int exit_status() const { return static_cast<int>(worst_); }

 private:
  Result worst_ = Result::kCompleted;
};

}  // namespace tolvar
