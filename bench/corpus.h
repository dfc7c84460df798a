// The data the benchmarks move: English-like text with CR LF line ends and
// random bytes, both from fixed seeds so that every run measures the same.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace tolvar::bench {

// Words drawn with a skew towards the common ones, in sentences, lines of
// up to 72 characters ending in CR LF, an indented paragraph now and then.
inline std::vector<uint8_t> english_text(size_t size, uint32_t seed = 17) {
  static constexpr std::string_view kWords[] = {
      "the",     "of",      "and",      "to",        "a",        "in",     "is",      "that",
      "for",     "it",      "as",       "was",       "with",     "be",     "by",      "on",
      "not",     "he",      "this",     "are",       "or",       "his",    "from",    "at",
      "which",   "but",     "have",     "an",        "had",      "they",   "you",     "were",
      "their",   "one",     "all",      "we",        "can",      "her",    "has",     "there",
      "been",    "if",      "more",     "when",      "will",     "would",  "who",     "so",
      "no",      "line",    "file",     "packet",    "terminal", "host",   "speed",   "record",
      "program", "message", "screen",   "character", "transfer", "number", "between", "through",
      "another", "before",  "whatever", "sequence",  "printer",  "session"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size + 128);
  size_t column = 0;
  bool start = true;
  auto put = [&](std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    column += s.size();
  };
  while (out.size() < size) {
    // Zipf-like: the low indices far more often.
    size_t n = std::size(kWords);
    size_t i = static_cast<size_t>(static_cast<double>(n) *
                                   std::pow(static_cast<double>(rng() % 10000) / 10000.0, 2.5));
    std::string_view w = kWords[std::min(i, n - 1)];
    if (column + w.size() + 2 > 72) {
      put("\r\n");
      column = 0;
      if (rng() % 12 == 0) {
        put("\r\n     ");
        column = 5;
      }
    } else if (column > 0) {
      put(" ");
    }
    if (start && !w.empty()) {
      out.push_back(static_cast<uint8_t>(w[0] - 'a' + 'A'));
      ++column;
      put(w.substr(1));
    } else {
      put(w);
    }
    start = false;
    switch (rng() % 16) {
      case 0:
        put(".");
        start = true;
        break;
      case 1:
        put(",");
        break;
      case 2:
        if (rng() % 4 == 0) put(";");
        break;
      default:
        break;
    }
  }
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> random_bytes(size_t size, uint32_t seed = 29) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace tolvar::bench
