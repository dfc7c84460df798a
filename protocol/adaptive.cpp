#include "protocol/adaptive.h"

#include <algorithm>
#include <cmath>

namespace tolvar {

namespace {

// Each outcome's weight falls to a half after about this many packets.
constexpr double kKeep = 1.0 - 1.0 / 32;
// A small part of a packet counted as lost from the start, so that a line
// never seen to fail still has an error estimate above 0.
constexpr double kDoubt = 0.001;

}  // namespace

AdaptiveLength::AdaptiveLength(int shortest, int longest, int start, int overhead)
    : shortest_(std::max(1, shortest)),
      longest_(std::max(shortest_, longest)),
      overhead_(std::max(0, overhead)),
      length_(std::clamp(start, shortest_, longest_)) {}

void AdaptiveLength::delivered(int data) {
  count(data, true);
}

void AdaptiveLength::lost(int data) {
  count(data, false);
}

double AdaptiveLength::character_error() const {
  if (packets_ <= 0) return 0;
  // The share that got through, s = (1 - q)^n for packets of n characters
  // on average: q = 1 - s^(1/n).
  const double s = std::clamp(through_ / (packets_ + kDoubt), 1e-9, 1.0);
  const double n = std::max(1.0, characters_ / packets_);
  return 1.0 - std::pow(s, 1.0 / n);
}

void AdaptiveLength::count(int data, bool through) {
  packets_ = packets_ * kKeep + 1;
  through_ = through_ * kKeep + (through ? 1 : 0);
  characters_ = characters_ * kKeep + std::max(0, data) + overhead_;
  const double q = character_error();
  if (q <= 0) {
    length_ = longest_;
    return;
  }
  // d/dn of ln n - ln(n + h) + (n + h) ln(1 - q) is 0 where
  // n^2 + h n - h / a = 0, a = -ln(1 - q).
  const double a = -std::log1p(-std::min(q, 0.999999));
  const double h = overhead_;
  const double best = (-h + std::sqrt(h * h + 4 * h / a)) / 2;
  length_ = static_cast<int>(std::clamp(best, double(shortest_), double(longest_)));
}

Patience::Patience(int tries, bool adaptive) : tries_(std::max(1, tries)), adaptive_(adaptive) {}

Patience::Verdict Patience::again(int tries) {
  ++without_progress_;
  if (!adaptive_) return tries >= tries_ ? Verdict::kTooManyTries : Verdict::kGoOn;
  if (without_progress_ > limit_without_progress()) return Verdict::kNoProgress;
  if (tries >= limit_of_one_packet()) return Verdict::kNeverThrough;
  return Verdict::kGoOn;
}

std::string_view give_up_text(Patience::Verdict v) {
  switch (v) {
    case Patience::Verdict::kGoOn:
      return "";
    case Patience::Verdict::kTooManyTries:
      return "Too many retries";
    case Patience::Verdict::kNoProgress:
      return "No packet got through the line for too long";
    case Patience::Verdict::kNeverThrough:
      return "One packet never got through the line";
  }
  return "";
}

}  // namespace tolvar
