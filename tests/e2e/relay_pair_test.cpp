// Two instances of the program joined by the line relay, each with its own
// working directory and input.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/relay_pair.h"

namespace tolvar::testing {
namespace {

TEST(RelayPair, BothSidesRunOnTheRelaysLines) {
  RelayPair pair({"--baud", "9600"});
  // Each side has a drive of its own: a command file only side B has.
  std::ofstream(pair.dir_b() / "only_b.cmd") << "status\n";
  PairResult r = pair.run({"status\nexit\n", {}}, {"take only_b.cmd\nexit\n", {}});
  ASSERT_TRUE(r.ok()) << r.failure;
  for (const SideResult* side : {&r.a, &r.b}) {
    EXPECT_EQ(side->status, 0) << side->out << side->err;
    EXPECT_FALSE(side->killed);
    // The line opened at the relay's speed: no complaint about it.
    EXPECT_TRUE(has(side->out, " Baud rate is 9600 ")) << side->out;
    EXPECT_FALSE(has(side->out, "?COM1")) << side->out;
    EXPECT_FALSE(has(side->out, "Unrecognized baud rate")) << side->out;
  }
  EXPECT_TRUE(has(r.b.out, "Communications port: 1"));
  EXPECT_EQ(r.relay.status, 0) << r.relay.text;
  EXPECT_EQ(r.relay.end(), "closed") << r.relay.text;
  EXPECT_EQ(r.relay.count("a_to_b_in"), 0u);
}

TEST(RelayPair, ASideThatDoesNotEndIsKilledAndNamed) {
  RelayPair pair;
  // Side B waits at its prompt on stdin that never ends within the time.
  SideRun waits{"", {}, true};
  PairResult r = pair.run({"exit\n", {}}, waits, std::chrono::milliseconds(1500));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(has(r.failure, "side B (process ")) << r.failure;
  EXPECT_TRUE(has(r.failure, "still running after 1500 ms: killed")) << r.failure;
  EXPECT_TRUE(r.b.killed);
  EXPECT_FALSE(r.a.killed);
  EXPECT_EQ(r.a.status, 0);
  EXPECT_EQ(r.relay.status, 0) << r.relay.text;
}

}  // namespace
}  // namespace tolvar::testing
