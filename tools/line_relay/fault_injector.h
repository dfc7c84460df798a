// What a faulty line does to the bytes of one direction: drops, changes or
// doubles single bytes and drops whole packets, each with its probability,
// decided by a PRNG of the given seed, so that the same seed and the same
// bytes give the same faults however the bytes were split into reads.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "tools/line_relay/byte_queue.h"
#include "tools/line_relay/options.h"

namespace line_relay {

struct FaultCounts {
  uint64_t in = 0;  // bytes that came in
  uint64_t dropped = 0;
  uint64_t corrupted = 0;
  uint64_t duplicated = 0;
  uint64_t packets_dropped = 0;
  uint64_t packet_bytes_dropped = 0;  // the bytes of the dropped packets
};

class FaultInjector {
 public:
  FaultInjector(const DirectionSettings& settings, uint64_t seed);

  // Appends to `out` what the bytes become on the line (at most twice as many).
  void pass(std::span<const uint8_t> in, ByteQueue& out);

  const FaultCounts& counts() const { return counts_; }

 private:
  bool chance(double p);

  DirectionSettings settings_;
  bool faulty_;
  std::mt19937_64 rng_;
  bool in_dropped_packet_ = false;
  FaultCounts counts_;
};

}  // namespace line_relay
