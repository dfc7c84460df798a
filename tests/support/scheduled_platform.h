// The test platform with things that happen at given times: bytes arriving
// on COM1's line or keys being typed. A wait that reaches the time of the
// next event lets the clock move to it and the event happen.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/test_platform.h"

namespace tolvar::testing {

class ScheduledPlatform : public TestPlatform {
 public:
  // An event `offset` after the platform was made; events are given in
  // the order of their times.
  void at(Millis offset, std::string bytes, bool keys = false) {
    events_.push_back({start_ + offset, std::move(bytes), keys});
  }
  void wait(std::optional<Millis> deadline) override {
    deliver(deadline);
    TestPlatform::wait(deadline);
  }
  void wait_for_line(std::optional<Millis> deadline) override {
    deliver(deadline);
    TestPlatform::wait_for_line(deadline);
  }
  Millis elapsed() const { return now() - start_; }
  size_t events_left() const { return events_.size(); }

 private:
  struct Event {
    Millis at;
    std::string bytes;
    bool keys;
  };
  void deliver(std::optional<Millis> deadline) {
    if (events_.empty()) return;
    Event& e = events_.front();
    if (deadline && e.at > *deadline) return;
    if (e.at > now()) advance(e.at - now());
    if (e.keys)
      test_console().type(e.bytes);
    else
      memory_line("com1").host_send(e.bytes);
    events_.pop_front();
  }

  Millis start_ = now();
  std::deque<Event> events_;
};

}  // namespace tolvar::testing
