/*
 * Formats a finished Report as strings and leaves writing them to the caller. Both forms take the
 * same counters and share seconds_text(), so their figures agree; each has its own helper for one
 * direction, called first for A to B and then for B to A.
 */
#include "tools/line_relay/report.h"

#include <cstdio>

namespace line_relay {
namespace {

const char* end_name(EndReason end) {
  switch (end) {
    case EndReason::kSignal:
      return "signal";
    case EndReason::kDuration:
      return "duration";
    case EndReason::kClosed:
      return "closed";
    case EndReason::kError:
      return "error";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // warn when a new reason is not handled.
  return "error";
}

const char* end_text(EndReason end) {
  switch (end) {
    case EndReason::kSignal:
      return "on a signal";
    case EndReason::kDuration:
      return "at the end of its duration";
    case EndReason::kClosed:
      return "as both sides closed their lines";
    case EndReason::kError:
      return "on an error";
  }
  return "on an error";
}

// Three decimals, so 1.25 gives "1.250". snprintf() cuts a text too long for the buffer instead of
// overrunning it.
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

// Only 1 takes the singular; 0 gives "0 bytes".
std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string human_direction(const char* label, const DirectionReport& d) {
  const FaultCounts& f = d.faults;
  return std::string("  ") + label + ": " + plural(f.in, "byte", "bytes") + " in, " +
         std::to_string(d.out) + " out, " + std::to_string(f.dropped) + " dropped, " +
         std::to_string(f.corrupted) + " corrupted, " + std::to_string(f.duplicated) +
         " duplicated, " + plural(f.packets_dropped, "packet", "packets") + " dropped (" +
         plural(f.packet_bytes_dropped, "byte", "bytes") + "), " + std::to_string(d.queued) +
         " still queued\n";
}

// The space is part of the prefix, so each field brings its own separator: "a_to_b_" with 5 bytes
// in starts " a_to_b_in=5 a_to_b_out=". The caller therefore adds none between directions.
std::string machine_direction(const char* prefix, const DirectionReport& d) {
  const FaultCounts& f = d.faults;
  std::string p = std::string(" ") + prefix;
  return p + "in=" + std::to_string(f.in) + p + "out=" + std::to_string(d.out) + p +
         "dropped=" + std::to_string(f.dropped) + p + "corrupted=" + std::to_string(f.corrupted) +
         p + "duplicated=" + std::to_string(f.duplicated) + p +
         "packets_dropped=" + std::to_string(f.packets_dropped) + p +
         "packet_bytes_dropped=" + std::to_string(f.packet_bytes_dropped) + p +
         "queued=" + std::to_string(d.queued);
}

}  // namespace

std::string human_report(const Report& r) {
  return "line-relay: ended " + std::string(end_text(r.end)) + " after " + seconds_text(r.seconds) +
         " s (seed " + std::to_string(r.seed) + ")\n" + human_direction("A to B", r.a_to_b) +
         human_direction("B to A", r.b_to_a);
}

// The newline comes once, at the very end, which keeps the whole report on one line.
std::string machine_report(const Report& r) {
  return "seconds=" + seconds_text(r.seconds) + " seed=" + std::to_string(r.seed) +
         " end=" + end_name(r.end) + machine_direction("a_to_b_", r.a_to_b) +
         machine_direction("b_to_a_", r.b_to_a) + "\n";
}

}  // namespace line_relay
