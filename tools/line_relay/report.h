// What crossed the line in each direction and what the relay did to it:
// as text for people and as one key=value line for scripts.
#pragma once

#include <cstdint>
#include <string>

#include "tools/line_relay/fault_injector.h"

namespace line_relay {

enum class EndReason { kSignal, kDuration, kClosed, kError };

struct DirectionReport {
  FaultCounts faults;
  uint64_t out = 0;     // bytes written to the other side
  uint64_t queued = 0;  // bytes still waiting to leave at the end
};

struct Report {
  double seconds = 0;
  uint64_t seed = 0;
  EndReason end = EndReason::kSignal;
  DirectionReport a_to_b;
  DirectionReport b_to_a;
};

// Several lines, each ending in a newline.
std::string human_report(const Report& report);
// "seconds=1.250 seed=7 end=closed a_to_b_in=... b_to_a_queued=0\n".
std::string machine_report(const Report& report);

}  // namespace line_relay
