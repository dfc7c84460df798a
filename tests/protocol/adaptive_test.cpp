#include "protocol/adaptive.h"

#include <gtest/gtest.h>

#include <random>

namespace tolvar::test {
namespace {

constexpr int kOverhead = 17;

// Packets of the chosen length over a line that damages each character with
// chance q; the length after `packets` of them.
int settle(AdaptiveLength& a, double q, int packets, uint32_t seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution damaged(q);
  for (int k = 0; k < packets; ++k) {
    const int n = a.length();
    bool whole = true;
    for (int c = 0; c < n + kOverhead && whole; ++c) whole = !damaged(random);
    if (whole)
      a.delivered(n);
    else
      a.lost(n);
  }
  return a.length();
}

TEST(AdaptiveLength, CleanLineKeepsTheLongest) {
  AdaptiveLength a(20, 4096, 4096, kOverhead);
  EXPECT_EQ(settle(a, 0, 200, 1), 4096);
  AdaptiveLength b(20, 4096, 100, kOverhead);
  // A short packet through says less about long ones; a few clean ones
  // reach the longest.
  b.delivered(100);
  EXPECT_GT(b.length(), 1000);
  for (int k = 0; k < 3; ++k) b.delivered(b.length());
  EXPECT_EQ(b.length(), 4096);
}

// The length each line settles at lies near the one that carries the most
// (about 33 at 1 %, 400 at 0.01 %), whatever it started at, and it comes back
// up when the line clears.
TEST(AdaptiveLength, FollowsTheErrors) {
  struct Row {
    double q;
    int low, high;
  } rows[] = {{0.01, 20, 70}, {0.001, 70, 250}, {0.0001, 200, 1000}, {0.05, 20, 20}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.q);
    for (int start : {20, 4096}) {
      AdaptiveLength a(20, 4096, start, kOverhead);
      int got = settle(a, r.q, 600, 7);
      EXPECT_GE(got, r.low);
      EXPECT_LE(got, r.high);
    }
  }
  AdaptiveLength a(20, 4096, 4096, kOverhead);
  int noisy = settle(a, 0.01, 300, 3);
  int clean = settle(a, 0, 300, 3);
  EXPECT_LT(noisy, 100);
  EXPECT_EQ(clean, 4096);
}

TEST(AdaptiveLength, ShorterAtOnceOnLoss) {
  AdaptiveLength a(20, 4096, 4096, kOverhead);
  a.lost(4096);
  EXPECT_LT(a.length(), 200);
  for (int k = 0; k < 5; ++k) a.lost(a.length());
  EXPECT_EQ(a.length(), 20);
  EXPECT_GT(a.character_error(), 0.01);
}

TEST(Patience, FixedTriesWithoutAdapting) {
  Patience p(5, false);
  EXPECT_EQ(p.again(4), Patience::Verdict::kGoOn);
  p.progress();
  EXPECT_EQ(p.again(5), Patience::Verdict::kTooManyTries);
  EXPECT_EQ(give_up_text(Patience::Verdict::kTooManyTries), "Too many retries");
}

TEST(Patience, GoesOnWhileThereIsProgress) {
  Patience p(5, true);
  // Every packet needs a few tries, but packets keep getting through: no end.
  for (int packet = 0; packet < 1000; ++packet) {
    for (int t = 1; t <= 3; ++t) ASSERT_EQ(p.again(t), Patience::Verdict::kGoOn);
    p.progress();
  }
  // No acknowledgement at all: 20 tries in a row, then the end, with why.
  int tries = 0;
  Patience::Verdict v;
  while ((v = p.again(tries % 3 + 1)) == Patience::Verdict::kGoOn) ++tries;
  EXPECT_EQ(tries, 20);
  EXPECT_EQ(v, Patience::Verdict::kNoProgress);
  EXPECT_FALSE(give_up_text(v).empty());
  // One packet that never gets through while others do.
  Patience q(5, true);
  int t = 1;
  for (; q.again(t) == Patience::Verdict::kGoOn; ++t) q.progress();
  EXPECT_EQ(t, 40);
  EXPECT_EQ(q.again(t), Patience::Verdict::kNeverThrough);
}

}  // namespace
}  // namespace tolvar::test
