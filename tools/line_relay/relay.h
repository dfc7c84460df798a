// The relay itself: one poll loop over the two masters, the signals and the
// slaves' open/close events, moving bytes each way through a Direction.
// It sleeps in poll until a side has bytes, a side can take more, or a paced
// byte's time has come; it never spins.
#pragma once

#include <optional>
#include <string>

#include "tools/line_relay/client_watch.h"
#include "tools/line_relay/direction.h"
#include "tools/line_relay/options.h"
#include "tools/line_relay/pty_end.h"
#include "tools/line_relay/report.h"

namespace line_relay {

class Relay {
 public:
  // `signal_fd` reads the signals that end the relay (a signalfd).
  Relay(const Options& options, uint64_t seed, PtyEnd& a, PtyEnd& b, ClientWatch& watch,
        int signal_fd);

  // Runs until a signal, the duration, both sides closing, or an error
  // (then `error` says what failed).
  EndReason run(std::string& error);

  Report report(EndReason end) const;

 private:
  struct Path {
    PtyEnd& from;
    PtyEnd& to;
    Direction direction;
    bool blocked = false;  // the receiving side took no more; wait until it can
  };

  bool read_side(Path& path, std::string& error);
  bool write_due(Path& path, std::string& error);
  std::optional<Clock::time_point> wake_time() const;

  const Options& options_;
  uint64_t seed_;
  ClientWatch& watch_;
  int signal_fd_;
  Path paths_[2];  // A to B, B to A
  Clock::time_point start_;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> closed_since_;
  Clock::time_point end_time_;
};

}  // namespace line_relay
