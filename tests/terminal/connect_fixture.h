// A whole program on the test platform whose keyboard and host act in
// steps: each step runs when the program waits with nothing to do, so a
// test can let the host send, then type, then look at the screen.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "command/program.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {

class SteppedPlatform : public TestPlatform {
 public:
  void wait(std::optional<Millis> deadline) override {
    if (test_console().key_waiting() || service_line()) return;
    if (!steps_.empty()) {
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
      return;
    }
    TestPlatform::wait(deadline);
  }
  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  size_t steps_left() const { return steps_.size(); }
  MemoryLine& line() { return memory_line("/dev/ttyS0"); }

 private:
  std::deque<std::function<void()>> steps_;
};

class ConnectSession {
 public:
  static constexpr char kEsc = 0x1D;  // Control-], the default escape character

  ConnectSession() : program(platform, ProgramOptions{}) {}

  // Keys typed now (before the program runs) or as a later step.
  void type(std::string_view keys) { platform.test_console().type(keys); }
  void type_later(std::string keys) {
    platform.then([this, keys] { platform.test_console().type(keys); });
  }
  void press_later(KeyEvent key) {
    platform.then([this, key] { platform.test_console().press(key); });
  }
  void host_later(std::string bytes) {
    platform.then([this, bytes] { platform.line().host_send(bytes); });
  }
  void later(std::function<void()> step) { platform.then(std::move(step)); }

  // Runs the program until the keys and steps are used up (then EXIT).
  void run() { program.run(); }

  Screen& screen() { return platform.test_console().screen(); }
  std::string row(int r) { return screen().row_trimmed(r); }
  std::string output() { return platform.test_console().output(); }
  int bells() { return platform.test_console().bells(); }
  std::string sent() { return platform.line().sent(); }

  SteppedPlatform platform;
  Program program;
};

}  // namespace tolvar::testing
