/*
 * Moves bytes between two pseudo-terminal masters in one loop. Each round of run() writes what is
 * due, checks the end conditions, sleeps in ppoll() no longer than wake_time() allows, then reads
 * new bytes and handles close events. The two paths cross: master i is the source of paths_[i] and
 * the target of paths_[1 - i], so one poll entry serves both. report() belongs after run(), whose
 * exits all set the end time it uses.
 */
#include "tools/line_relay/relay.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace line_relay {
namespace {

constexpr size_t kReadChunk = 16 * 1024;

// Each direction draws from a PRNG of its own, both from the one seed.
uint64_t direction_seed(uint64_t seed, int direction) {
  // seed_seq keeps only 32 bits of each value, so the seed goes in as two halves. The direction as
  // third word gives the two paths different seeds from the same input.
  std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                    static_cast<uint32_t>(direction)};
  uint32_t words[2];
  seq.generate(words, words + 2);
  return (static_cast<uint64_t>(words[1]) << 32) | words[0];
}

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::string side_name(const PtyEnd& end, const PtyEnd& a) {
  return &end == &a ? "A" : "B";
}

}  // namespace

// The options, both ends and the watch are kept by reference and must outlive the relay.
Relay::Relay(const Options& options, uint64_t seed, PtyEnd& a, PtyEnd& b, ClientWatch& watch,
             int signal_fd)
    : options_(options),
      seed_(seed),
      watch_(watch),
      signal_fd_(signal_fd),
      paths_{{a, b, Direction(options.a_to_b, direction_seed(seed, 0))},
             {b, a, Direction(options.b_to_a, direction_seed(seed, 1))}} {}

bool Relay::read_side(Path& path, std::string& error) {
  uint8_t buf[kReadChunk];
  // Never reads more than the direction has room for. With no room it must return here, since a
  // read of zero bytes gives 0 and would be reported below as end of file.
  size_t want = std::min(path.direction.room(), sizeof buf);
  if (want == 0) return true;
  ssize_t got = ::read(path.from.master(), buf, want);
  if (got > 0) {
    path.direction.take_in({buf, static_cast<size_t>(got)}, Clock::now());
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  error = "reading side " + side_name(path.from, paths_[0].from) + " (" + path.from.name() +
          "): " + (got == 0 ? "end of file" : std::strerror(errno));
  return false;
}

// Writes until nothing is due or the receiver is full. A partial write is fine: sent() is told how
// much went, and the loop asks for what is due again.
bool Relay::write_due(Path& path, std::string& error) {
  while (!path.blocked) {
    Clock::time_point now = Clock::now();
    std::span<const uint8_t> due = path.direction.due(now);
    if (due.empty()) return true;
    ssize_t put = ::write(path.to.master(), due.data(), due.size());
    if (put > 0) {
      path.direction.sent(static_cast<size_t>(put), now);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      // run() clears this once the master polls writable, or on an error or hang-up.
      path.blocked = true;
      return true;
    }
    error = "writing side " + side_name(path.to, paths_[0].from) + " (" + path.to.name() +
            "): " + std::strerror(errno);
    return false;
  }
  return true;
}

// The earliest of the deadline, the end of the linger time and the next departures; none means
// sleeping without a limit. With a deadline at 10 s, both sides closed at 2 s and a linger of 0.5,
// it gives 2.5 s. A blocked path is left out, as its overdue bytes would make every wait zero.
std::optional<Clock::time_point> Relay::wake_time() const {
  std::optional<Clock::time_point> at = deadline_;
  auto earliest = [&at](Clock::time_point t) { at = at ? std::min(*at, t) : t; };
  if (closed_since_) earliest(*closed_since_ + seconds(options_.linger));
  for (const Path& p : paths_)
    if (!p.blocked)
      if (std::optional<Clock::time_point> t = p.direction.next_departure()) earliest(*t);
  return at;
}

EndReason Relay::run(std::string& error) {
  start_ = Clock::now();
  if (options_.duration) deadline_ = start_ + seconds(*options_.duration);
  auto finish = [this](EndReason why) {
    end_time_ = Clock::now();
    return why;
  };
  for (;;) {
    for (Path& p : paths_)
      if (!write_due(p, error)) return finish(EndReason::kError);

    Clock::time_point now = Clock::now();
    if (deadline_ && now >= *deadline_) return finish(EndReason::kDuration);
    if (closed_since_ && now >= *closed_since_ + seconds(options_.linger))
      return finish(EndReason::kClosed);

    // Master A carries what A wrote (in) and what goes to A (out); B likewise.
    struct pollfd fds[4];
    fds[0] = {paths_[0].from.master(), 0, 0};
    fds[1] = {paths_[1].from.master(), 0, 0};
    fds[2] = {signal_fd_, POLLIN, 0};
    fds[3] = {watch_.fd(), POLLIN, 0};
    for (int i = 0; i < 2; ++i) {
      // Input is polled only while there is room. Otherwise unread bytes would wake ppoll() at
      // once, round after round.
      if (paths_[i].direction.room() > 0) fds[i].events |= POLLIN;
      if (paths_[1 - i].blocked) fds[i].events |= POLLOUT;
    }
    struct timespec timeout;
    struct timespec* wait = nullptr;
    if (std::optional<Clock::time_point> at = wake_time()) {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*at - now).count();
      // A time already past becomes a zero wait, because ppoll() rejects a negative one.
      if (ns < 0) ns = 0;
      timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      wait = &timeout;
    }
    if (ppoll(fds, 4, wait, nullptr) < 0) {
      if (errno == EINTR) continue;
      error = std::string("poll: ") + std::strerror(errno);
      return finish(EndReason::kError);
    }

    if (fds[2].revents & POLLIN) {
      struct signalfd_siginfo info;
      if (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        return finish(EndReason::kSignal);
    }
    for (int i = 0; i < 2; ++i) {
      short got = fds[i].revents;
      // An error or hang-up also unblocks the path, so that the next write_due() tries the write
      // and meets any failure itself.
      if ((got & POLLOUT) || (got & (POLLERR | POLLHUP))) paths_[1 - i].blocked = false;
      if ((got & (POLLIN | POLLERR | POLLHUP)) && (fds[i].events & POLLIN))
        if (!read_side(paths_[i], error)) return finish(EndReason::kError);
    }
    if (fds[3].revents & POLLIN) {
      unsigned closed = watch_.on_readable();
      // Bit 0 is side A and bit 1 side B: a value of 2 resets only B's slave.
      for (int side = 0; side < 2; ++side)
        if (closed & (1u << side)) paths_[side].from.make_raw();
      // Both sides must have been opened once, or the relay could end before its programs have
      // started.
      bool both_closed = !watch_.lost() && watch_.ever_opened(0) && watch_.ever_opened(1) &&
                         watch_.open_count(0) == 0 && watch_.open_count(1) == 0;
      // A reopened side cancels the countdown; further events while both stay closed keep its
      // first start time.
      if (!both_closed)
        closed_since_.reset();
      else if (!closed_since_)
        closed_since_ = Clock::now();
    }
  }
}

Report Relay::report(EndReason end) const {
  Report r;
  r.seconds = std::chrono::duration<double>(end_time_ - start_).count();
  r.seed = seed_;
  r.end = end;
  DirectionReport* out[2] = {&r.a_to_b, &r.b_to_a};
  for (int i = 0; i < 2; ++i) {
    out[i]->faults = paths_[i].direction.faults();
    out[i]->out = paths_[i].direction.out();
    out[i]->queued = paths_[i].direction.queued();
  }
  return r;
}

}  // namespace line_relay
