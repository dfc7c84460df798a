// Throughput of the display path with the Heath-19 emulator: 20 MB of text
// mixed with the sequences a full-screen host sends.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "pc/screen.h"
#include "terminal/heath19.h"
#include "terminal/rollback.h"

namespace tolvar {
namespace {

class NullHooks : public TerminalHooks {
 public:
  void port_output(uint8_t c) override { sum += c; }
  void bell(uint16_t tone) override { sum += tone; }
  void log_char(uint8_t c) override { sum += c; }
  void printer_char(uint8_t c) override { sum += c; }
  void dos_display(uint8_t c) override { sum += c; }
  uint64_t sum = 0;
};

// Lines of text with CR LF (scrolling into roll-back), cursor addressing,
// erases, line insert and delete, reverse video, tabs and insert mode.
std::string mixed_stream(size_t size) {
  std::mt19937 rng(7);
  std::string out;
  out.reserve(size + 256);
  out += "\033v";
  const std::string words[] = {"the ", "host ",   "sent ", "these ", "lines ",
                               "to ",  "screen ", "tab\t", "x",      "0123456789 "};
  while (out.size() < size) {
    switch (rng() % 10) {
      case 0:
        out += "\033Y";
        out += static_cast<char>(0x20 + rng() % 24);
        out += static_cast<char>(0x20 + rng() % 80);
        break;
      case 1:
        out += (rng() % 2) ? "\033K" : "\033J";
        break;
      case 2:
        out += (rng() % 2) ? "\033L" : "\033M";
        break;
      case 3:
        out += "\033[" + std::to_string(rng() % 5) + ((rng() % 2) ? "L" : "M");
        break;
      case 4:
        out += "\033p";
        out += words[rng() % 10];
        out += "\033q";
        break;
      case 5:
        out += "\033@ab\033O\033N";
        break;
      default:
        for (int w = 0; w < 8; ++w) out += words[rng() % 10];
        out += "\r\n";
    }
  }
  out.resize(size);
  return out;
}

void BM_Heath19Display(benchmark::State& state) {
  const std::string input = mixed_stream(20u * 1000u * 1000u);
  Screen screen;
  Rollback rollback;
  NullHooks hooks;
  Heath19 emu(screen, rollback, hooks);
  emu.start(Screen::kCols, false);
  for (auto _ : state) {
    emu.display(input);
    benchmark::DoNotOptimize(screen.cell(0, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(input.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(hooks.sum);
}
BENCHMARK(BM_Heath19Display)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace tolvar

BENCHMARK_MAIN();
