// Throughput of the display path with the Heath-19 emulator: 20 MB of text
// mixed with the sequences a full-screen host sends.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus.h"
#include "pc/screen.h"
#include "terminal/heath19.h"
#include "terminal/rollback.h"

namespace tolvar {
namespace {

class NullHooks : public TerminalHooks {
 public:
  void reply(uint8_t c) override { sum += c; }
  void bell(uint16_t tone) override { sum += tone; }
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

// Lines of English-like text with CR LF, scrolling into roll-back.
std::string plain_stream(size_t size) {
  std::vector<uint8_t> text = bench::english_text(size);
  return std::string(text.begin(), text.end());
}

void run(benchmark::State& state, const std::string& input) {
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

constexpr size_t kSize = 20u * 1000u * 1000u;

void BM_Heath19Display(benchmark::State& state) {
  static const std::string input = mixed_stream(kSize);
  run(state, input);
}
BENCHMARK(BM_Heath19Display)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The mixed stream in reads of 64 characters, as CONNECT takes the line:
// sequences cut off by the end of a read are finished one character at a
// time.
void BM_Heath19Reads64(benchmark::State& state) {
  static const std::string input = mixed_stream(kSize);
  Screen screen;
  Rollback rollback;
  NullHooks hooks;
  Heath19 emu(screen, rollback, hooks);
  emu.start(Screen::kCols, false);
  const std::string_view all(input);
  for (auto _ : state) {
    for (size_t at = 0; at < all.size(); at += 64) emu.display(all.substr(at, 64));
    benchmark::DoNotOptimize(screen.cell(0, 0));
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(input.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Heath19Reads64)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Heath19PlainText(benchmark::State& state) {
  static const std::string input = plain_stream(kSize);
  run(state, input);
}
BENCHMARK(BM_Heath19PlainText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One pass over the stream, for instruction counts under callgrind
// (--toggle-collect='*Heath19::display*').
void once(std::string_view which) {
  const std::string input = which == "plain" ? plain_stream(kSize) : mixed_stream(kSize);
  Screen screen;
  Rollback rollback;
  NullHooks hooks;
  Heath19 emu(screen, rollback, hooks);
  emu.start(Screen::kCols, false);
  emu.display(input);
  benchmark::DoNotOptimize(screen.cell(0, 0));
}

}  // namespace
}  // namespace tolvar

// --once=plain or --once=mixed runs one pass and nothing else.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).starts_with("--once=")) {
    tolvar::once(std::string_view(argv[1]).substr(7));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
