// Throughput of the packet core as a transfer uses it: a file is encoded
// field after field from 128-byte records, each field built into a D packet
// with the CRC check, the packet parsed as rpack would, and its field
// decoded into the record sink. 10 MB of English-like text (repeat counts,
// no eighth-bit prefix) and 10 MB of random bytes (eighth-bit prefix and
// repeat counts), with the data limit of the default packet length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "protocol/encoding.h"
#include "protocol/packet.h"

namespace tolvar {
namespace {

constexpr size_t kSize = 10u * 1000u * 1000u;
constexpr int kCheck = 3;

// The file being sent, record by record, as the file layer hands it over.
class Records : public ByteSource {
 public:
  explicit Records(const std::vector<uint8_t>& data) : data_(data) {}
  std::span<const uint8_t> next_block() override {
    size_t n = std::min(kRecordSize, data_.size() - pos_);
    std::memcpy(record_.data(), data_.data() + pos_, n);
    pos_ += n;
    return {record_.data(), n};
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
  std::array<uint8_t, kRecordSize> record_{};
};

// The file being received: each full record is copied out, as a write would.
class Received : public RecordSink {
 public:
  explicit Received(std::vector<uint8_t>& out) : out_(out) {}
  size_t size = 0;

 protected:
  bool write_record(std::span<const uint8_t, kRecordSize> record) override {
    std::memcpy(out_.data() + size, record.data(), kRecordSize);
    size += kRecordSize;
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
};

// One transfer's worth of packets through the core; the bytes received.
// Kept out of line so that callgrind can count it alone.
[[gnu::noinline]] size_t round_trip(const std::vector<uint8_t>& input, const Prefixes& p, int limit,
                                    std::vector<uint8_t>& output, uint64_t& packets) {
  Records source(input);
  Encoder encoder(source);
  Received sink(output);
  std::array<uint8_t, kMaxDataField> field{};
  std::array<uint8_t, kMaxPacket> packet{};
  const size_t room = kMaxLen - 2 - kCheck;
  int seq = 0;
  for (;;) {
    Encoder::Result r = encoder.encode_data(p, limit, std::span(field).first(room));
    if (r.end_of_data) break;
    size_t n = build_packet({}, seq, 'D', std::span(field).first(r.length), kCheck, packet);
    ParsedPacket got = parse_packet(std::span(packet).first(n), 1, 13, kCheck);
    if (got.status != ParsedPacket::Status::kOk || !decode_data(got.data, p, sink)) std::abort();
    seq = next_sequence(seq);
    ++packets;
  }
  std::memcpy(output.data() + sink.size, sink.held().data(), sink.held().size());
  return sink.size + sink.held().size();
}

int limit_for(const Prefixes& p) {
  Settings settings;
  settings.eighth_bit_prefix = p.eighth_bit != 0 ? p.eighth_bit : kEighthBitWilling;
  settings.repeat_prefix = p.repeat;
  return data_limit(settings, kCheck);
}

constexpr Prefixes kTextPrefixes{'#', 0, '~'};
constexpr Prefixes kRandomPrefixes{'#', '&', '~'};

void run(benchmark::State& state, const std::vector<uint8_t>& input, const Prefixes& p) {
  const int limit = limit_for(p);
  std::vector<uint8_t> output(input.size());
  uint64_t packets = 0;
  for (auto _ : state) {
    size_t n = round_trip(input, p, limit, output, packets);
    benchmark::DoNotOptimize(output.data());
    if (n != input.size()) std::abort();
  }
  if (output != input) state.SkipWithError("the bytes received differ from the bytes sent");
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(input.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/packet"] = static_cast<double>(input.size()) *
                                   static_cast<double>(state.iterations()) /
                                   static_cast<double>(packets);
}

void BM_PacketCoreText(benchmark::State& state) {
  static const std::vector<uint8_t> input = bench::english_text(kSize);
  run(state, input, kTextPrefixes);
}
BENCHMARK(BM_PacketCoreText)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PacketCoreRandom(benchmark::State& state) {
  static const std::vector<uint8_t> input = bench::random_bytes(kSize);
  run(state, input, kRandomPrefixes);
}
BENCHMARK(BM_PacketCoreRandom)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The parts on their own, to see where the time of the whole goes.
void BM_EncodeOnly(benchmark::State& state, const std::vector<uint8_t>& (*data)(), Prefixes p) {
  const std::vector<uint8_t>& input = data();
  const int limit = limit_for(p);
  std::array<uint8_t, kMaxDataField> field{};
  for (auto _ : state) {
    Records source(input);
    Encoder encoder(source);
    while (!encoder.encode_data(p, limit, std::span(field).first(kMaxLen - 2 - kCheck)).end_of_data)
      benchmark::DoNotOptimize(field.data());
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(input.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeOnly(benchmark::State& state, const std::vector<uint8_t>& (*data)(), Prefixes p) {
  const std::vector<uint8_t>& input = data();
  // The fields, end to end, and where each ends.
  std::vector<uint8_t> fields;
  std::vector<size_t> ends;
  {
    Records source(input);
    Encoder encoder(source);
    std::array<uint8_t, kMaxDataField> field{};
    for (;;) {
      Encoder::Result r =
          encoder.encode_data(p, limit_for(p), std::span(field).first(kMaxLen - 2 - kCheck));
      if (r.end_of_data) break;
      fields.insert(fields.end(), field.begin(), field.begin() + static_cast<long>(r.length));
      ends.push_back(fields.size());
    }
  }
  std::vector<uint8_t> output(input.size());
  for (auto _ : state) {
    Received sink(output);
    size_t start = 0;
    for (size_t end : ends) {
      decode_data(std::span(fields).subspan(start, end - start), p, sink);
      start = end;
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(input.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

const std::vector<uint8_t>& text_data() {
  static const std::vector<uint8_t> input = bench::english_text(kSize);
  return input;
}
const std::vector<uint8_t>& random_data() {
  static const std::vector<uint8_t> input = bench::random_bytes(kSize);
  return input;
}
BENCHMARK_CAPTURE(BM_EncodeOnly, text, text_data, kTextPrefixes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeOnly, random, random_data, kRandomPrefixes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeOnly, text, text_data, kTextPrefixes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeOnly, random, random_data, kRandomPrefixes)
    ->Unit(benchmark::kMillisecond);

// 94-character packets' worth of CRC.
void BM_Crc16(benchmark::State& state) {
  const std::vector<uint8_t>& input = random_data();
  uint32_t sum = 0;
  for (auto _ : state) {
    for (size_t at = 0; at + 94 <= input.size(); at += 94)
      sum += crc16(std::span(input).subspan(at, 94));
    benchmark::DoNotOptimize(sum);
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(input.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Crc16)->Unit(benchmark::kMillisecond);

// One pass over the data, for instruction counts under callgrind
// (--toggle-collect='*round_trip*'); false when it went wrong.
bool once(std::string_view which) {
  bool text = which == "text";
  std::vector<uint8_t> input = text ? bench::english_text(kSize) : bench::random_bytes(kSize);
  const Prefixes& p = text ? kTextPrefixes : kRandomPrefixes;
  std::vector<uint8_t> output(input.size());
  uint64_t packets = 0;
  return round_trip(input, p, limit_for(p), output, packets) == input.size() && output == input;
}

}  // namespace
}  // namespace tolvar

// --once=text or --once=random runs one pass and nothing else.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).starts_with("--once="))
    return tolvar::once(std::string_view(argv[1]).substr(7)) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
