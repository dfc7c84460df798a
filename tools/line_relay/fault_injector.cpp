#include "tools/line_relay/fault_injector.h"

namespace line_relay {

FaultInjector::FaultInjector(const DirectionSettings& settings, uint64_t seed)
    : settings_(settings), faulty_(settings.faulty()), rng_(seed) {}

bool FaultInjector::chance(double p) {
  // No draw for a fault that is off, so turning one fault on does not move
  // the others' draws when it is off again.
  if (p <= 0) return false;
  double u = static_cast<double>(rng_() >> 11) * 0x1.0p-53;  // [0, 1), the same everywhere
  return u < p;
}

void FaultInjector::pass(std::span<const uint8_t> in, ByteQueue& out) {
  counts_.in += in.size();
  if (!faulty_) {
    out.append(in);
    return;
  }
  for (uint8_t byte : in) {
    if (byte == settings_.start_of_packet) {
      in_dropped_packet_ = chance(settings_.drop_packet);
      if (in_dropped_packet_) ++counts_.packets_dropped;
    }
    if (in_dropped_packet_) {
      ++counts_.packet_bytes_dropped;
      if (byte == settings_.end_of_line) in_dropped_packet_ = false;
      continue;
    }
    if (chance(settings_.drop)) {
      ++counts_.dropped;
      continue;
    }
    if (chance(settings_.corrupt)) {
      byte ^= static_cast<uint8_t>(1 + rng_() % 255);  // never 0: the byte really changes
      ++counts_.corrupted;
    }
    out.push(byte);
    if (chance(settings_.duplicate)) {
      out.push(byte);
      ++counts_.duplicated;
    }
  }
}

}  // namespace line_relay
