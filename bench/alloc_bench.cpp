// Allocations on the hot paths: the packet core (encode, build, parse,
// decode), the serial port's receive ring and the emulator's display path
// must not allocate once they run. Every operator new of this program is
// counted; each benchmark reports the allocations made while it ran and
// fails when there were any.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "pc/screen.h"
#include "pc/serial_port.h"
#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "settings/settings.h"
#include "terminal/heath19.h"
#include "terminal/rollback.h"
#include "tests/support/test_platform.h"

namespace {
// The count has to be program-wide: operator new is.
unsigned long long g_allocations = 0;
}  // namespace

// GCC takes free() of what this operator new returned for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace tolvar {
namespace {

// Runs `body` once to warm up, then counts what the timed runs allocate.
template <typename Body>
void count_allocations(benchmark::State& state, Body body) {
  body();
  const unsigned long long before = g_allocations;
  for (auto _ : state) body();
  const unsigned long long made = g_allocations - before;
  state.counters["allocations"] = static_cast<double>(made);
  if (made != 0) state.SkipWithError("the path allocated");
}

class Records : public ByteSource {
 public:
  explicit Records(const std::vector<uint8_t>& data) : data_(data) {}
  std::span<const uint8_t> next_block() override {
    size_t n = std::min(kRecordSize, data_.size() - pos_);
    std::span<const uint8_t> b(data_.data() + pos_, n);
    pos_ += n;
    return b;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

class Discard : public RecordSink {
 protected:
  bool write_record(std::span<const uint8_t, kRecordSize>) override { return true; }
};

void BM_PacketPathAllocations(benchmark::State& state) {
  const std::vector<uint8_t> input = bench::random_bytes(1u << 20);
  const Prefixes p{'#', '&', '~'};
  count_allocations(state, [&] {
    Records source(input);
    Encoder encoder(source);
    Discard sink;
    std::array<uint8_t, kMaxDataField> field{};
    std::array<uint8_t, kMaxPacket> packet{};
    for (int seq = 0;; seq = next_sequence(seq)) {
      Encoder::Result r = encoder.encode_data(p, 68, std::span(field).first(kMaxLen - 5));
      if (r.end_of_data) break;
      size_t n = build_packet({}, seq, 'D', std::span(field).first(r.length), 3, packet);
      ParsedPacket got = parse_packet(std::span(packet).first(n), 1, 13, 3);
      decode_data(got.data, p, sink);
      AreaSink area;
      decode_data(got.data, p, area);
      benchmark::DoNotOptimize(area.bytes().data());
    }
  });
}
BENCHMARK(BM_PacketPathAllocations)->Unit(benchmark::kMillisecond);

void BM_RingAllocations(benchmark::State& state) {
  tolvar::testing::TestPlatform platform;
  Settings settings;
  SerialPort port(platform, settings, platform.memory_line("COM1"), platform.memory_line("COM2"));
  if (!port.port_setup()) {
    state.SkipWithError("no port");
    return;
  }
  const std::vector<uint8_t> input = bench::english_text(1u << 20);
  std::array<uint8_t, 700> out{};
  count_allocations(state, [&] {
    size_t taken = 0;
    for (size_t at = 0; at < input.size(); ++at) {
      port.receive(input[at]);
      if (at % 600 == 599) taken += port.port_input(out);
    }
    while (auto c = port.port_input()) ++taken;
    benchmark::DoNotOptimize(taken);
  });
  port.port_restore();
}
BENCHMARK(BM_RingAllocations)->Unit(benchmark::kMillisecond);

void BM_EmulatorAllocations(benchmark::State& state) {
  class Hooks : public TerminalHooks {
   public:
    void reply(uint8_t) override {}
    void bell(uint16_t) override {}
  };
  // Text and the sequences a full-screen host sends.
  std::mt19937 rng(3);
  std::string stream;
  const char* const pieces[] = {"\033Y", "\033K", "\033J",        "\033L", "\033M", "\033[3L",
                                "\033p", "\033q", "\033@ab\033O", "\033N", "\t",    "\r\n",
                                "\033E", "\b",    "\a",           "\033v", "\033w", "\033I"};
  const std::vector<uint8_t> text = bench::english_text(1u << 20);
  for (size_t at = 0; at < text.size(); at += 40) {
    stream.append(reinterpret_cast<const char*>(text.data()) + at, 40);
    stream += pieces[rng() % std::size(pieces)];
    if (stream.back() == 'Y') stream += "#(";
  }
  Screen screen;
  Rollback rollback;
  Hooks hooks;
  Heath19 emu(screen, rollback, hooks);
  emu.start(Screen::kCols, false);
  count_allocations(state, [&] {
    emu.display(stream);
    for (char c : std::string_view(stream).substr(0, 4096)) emu.display(static_cast<uint8_t>(c));
    emu.roll(RollKey::kPageDown);
    emu.roll(RollKey::kEnd);
    benchmark::DoNotOptimize(screen.cell(0, 0));
  });
}
BENCHMARK(BM_EmulatorAllocations)->Unit(benchmark::kMillisecond);

// The count itself: a path that does allocate is seen.
void BM_CounterSeesAnAllocation(benchmark::State& state) {
  const unsigned long long before = g_allocations;
  for (auto _ : state) {
    std::string s(100, 'x');
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["allocations"] = static_cast<double>(g_allocations - before);
  if (g_allocations == before) state.SkipWithError("the counter saw nothing");
}
BENCHMARK(BM_CounterSeesAnAllocation)->Iterations(10);

}  // namespace
}  // namespace tolvar

BENCHMARK_MAIN();
