#include "tools/line_relay/direction.h"

#include <algorithm>

namespace line_relay {
namespace {

// A paced direction holds about what a serial driver's buffer would; an
// unpaced one more, so that it never slows a fast transfer down.
constexpr size_t kPacedLimit = 4096;
constexpr size_t kUnpacedLimit = 64 * 1024;

}  // namespace

Direction::Direction(const DirectionSettings& settings, uint64_t seed)
    : injector_(settings, seed),
      limit_(settings.baud != 0 ? kPacedLimit : kUnpacedLimit),
      may_double_(settings.duplicate > 0) {
  if (settings.baud != 0)
    char_time_ = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
        (10 * 1000000000ULL + settings.baud - 1) / settings.baud));  // 10 bits a character
}

size_t Direction::room() const {
  if (queue_.size() >= limit_) return 0;
  size_t free = limit_ - queue_.size();
  return may_double_ ? free / 2 : free;
}

void Direction::take_in(std::span<const uint8_t> bytes, Clock::time_point now) {
  // Bytes that find the queue empty start on the line when they come, not
  // before; those behind others wait for the line.
  if (queue_.empty()) head_in_ = now;
  injector_.pass(bytes, queue_);
}

std::optional<Clock::time_point> Direction::next_departure() const {
  if (queue_.empty()) return std::nullopt;
  if (char_time_ == Clock::duration::zero()) return Clock::time_point::min();
  // A character reaches the other side at the end of its own character
  // time, which starts when the line is free and the character is there.
  Clock::time_point start = last_slot_ ? std::max(*last_slot_, head_in_) : head_in_;
  return start + char_time_;
}

std::span<const uint8_t> Direction::due(Clock::time_point now) const {
  std::optional<Clock::time_point> at = next_departure();
  if (!at || now < *at) return {};
  std::span<const uint8_t> bytes = queue_.front();
  return char_time_ == Clock::duration::zero() ? bytes : bytes.first(1);
}

void Direction::sent(size_t n, Clock::time_point now) {
  if (n == 0) return;
  if (char_time_ != Clock::duration::zero()) {
    // Bytes leave in slots a character time apart, so the line keeps its
    // speed although each write comes a little after its slot. One that
    // left later than a tenth of a character time (the other side took
    // nothing for a while) starts the slots afresh from when it really
    // left: nothing ever bursts to catch up.
    Clock::time_point slot = *next_departure();
    bool on_time = now - slot <= char_time_ / 10;
    last_slot_ = on_time ? slot : now;
  }
  queue_.consume(n);
  out_ += n;
}

}  // namespace line_relay
