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
  delay_ = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(settings.delay_ms));
}

size_t Direction::room() const {
  if (queue_.size() >= limit_) return 0;
  size_t free = limit_ - queue_.size();
  return may_double_ ? free / 2 : free;
}

void Direction::take_in(std::span<const uint8_t> bytes, Clock::time_point now) {
  // Bytes start on the line when they have come, not before, and when the
  // bytes before them have left.
  const size_t before = queue_.size();
  injector_.pass(bytes, queue_);
  if (queue_.size() <= before) return;
  in_ += queue_.size() - before;
  arrivals_.push_back({in_, now});
}

std::optional<Clock::time_point> Direction::next_departure() const {
  if (queue_.empty()) return std::nullopt;
  if (char_time_ == Clock::duration::zero()) return head_in() + delay_;
  // A character reaches the other side at the end of its own character
  // time, which starts when the line is free and the character is there,
  // and the delay after that.
  Clock::time_point crossed = head_in() + char_time_ + delay_;
  return last_slot_ ? std::max(*last_slot_ + char_time_, crossed) : crossed;
}

std::span<const uint8_t> Direction::due(Clock::time_point now) const {
  std::optional<Clock::time_point> at = next_departure();
  if (!at || now < *at) return {};
  std::span<const uint8_t> bytes = queue_.front();
  if (char_time_ != Clock::duration::zero()) return bytes.first(1);
  if (delay_ == Clock::duration::zero()) return bytes;
  // Unpaced with a delay: the reads whose delay is over.
  uint64_t end = out_;
  for (const Arrival& a : arrivals_) {
    if (a.at + delay_ > now) break;
    end = a.end;
  }
  return bytes.first(static_cast<size_t>(end - out_));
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
  while (!arrivals_.empty() && arrivals_.front().end <= out_) arrivals_.pop_front();
}

}  // namespace line_relay
