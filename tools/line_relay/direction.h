// One direction of the line: the bytes one side wrote, through the fault
// injector, waiting to leave for the other side, paced like a real line when
// it has a baud rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "tools/line_relay/byte_queue.h"
#include "tools/line_relay/fault_injector.h"
#include "tools/line_relay/options.h"

namespace line_relay {

using Clock = std::chrono::steady_clock;

class Direction {
 public:
  Direction(const DirectionSettings& settings, uint64_t seed);

  // How many bytes may be taken in now; 0 while the queue is full, which
  // holds the writing side back as a full line driver would.
  size_t room() const;
  // The bytes one side wrote, read at `now`.
  void take_in(std::span<const uint8_t> bytes, Clock::time_point now);

  // When the next byte may leave: none while the queue is empty. Paced, a
  // byte leaves once its whole character time has gone by on the line: one
  // character time after the last byte's slot, or after it came in when
  // the line was idle then (the first byte of a burst too). With a delay,
  // no byte leaves before the delay has passed since it crossed the line.
  std::optional<Clock::time_point> next_departure() const;
  // The bytes that may leave at `now` (one at a time when paced; unpaced,
  // those whose delay is over).
  std::span<const uint8_t> due(Clock::time_point now) const;
  // `n` of the due bytes have left at `now`.
  void sent(size_t n, Clock::time_point now);

  const FaultCounts& faults() const { return injector_.counts(); }
  uint64_t out() const { return out_; }
  size_t queued() const { return queue_.size(); }
  Clock::duration char_time() const { return char_time_; }
  Clock::duration delay() const { return delay_; }

 private:
  FaultInjector injector_;
  ByteQueue queue_;
  size_t limit_;
  bool may_double_;
  // When the bytes up to a count came in: a count of all bytes queued so far,
  // and the time. One entry per read that queued something, so no more
  // entries than bytes waiting.
  struct Arrival {
    uint64_t end;
    Clock::time_point at;
  };
  // When the byte that is next to leave came in.
  Clock::time_point head_in() const { return arrivals_.front().at; }

  Clock::duration char_time_{0};  // zero: unpaced
  Clock::duration delay_{0};
  std::optional<Clock::time_point> last_slot_;  // when the last byte was due to leave
  std::deque<Arrival> arrivals_;
  uint64_t in_ = 0;  // bytes queued, all told
  uint64_t out_ = 0;
};

}  // namespace line_relay
