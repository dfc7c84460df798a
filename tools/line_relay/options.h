// The relay's command line, parsed once into typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace line_relay {

// What one direction of the line does to the bytes that cross it.
struct DirectionSettings {
  uint32_t baud = 0;    // 0: bytes leave as fast as the other side takes them
  double delay_ms = 0;  // each byte arrives this long after it has crossed the line
  double drop = 0;      // probabilities per byte, 0..1
  double corrupt = 0;
  double duplicate = 0;
  double drop_packet = 0;  // per packet, decided at its start-of-packet character
  uint8_t start_of_packet = 0x01;
  uint8_t end_of_line = 0x0D;

  bool faulty() const { return drop > 0 || corrupt > 0 || duplicate > 0 || drop_packet > 0; }
};

struct Options {
  DirectionSettings a_to_b;
  DirectionSettings b_to_a;
  std::optional<uint64_t> seed;    // none: a random one, shown in the report
  std::string names_file;          // also write the slave names here
  std::string report_file;         // the one-line report ("-": standard output)
  std::optional<double> duration;  // seconds
  double linger = 0.5;             // how long both sides stay closed before the relay ends
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was good
};

ParsedOptions parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace line_relay
