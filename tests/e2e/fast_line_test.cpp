// A line faster than the PC's speeds: two programs on a pseudo-terminal
// pair paced at 115200 baud, one naming the speed after its line's path,
// the other setting it with SET BAUD.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/file_contents.h"
#include "tests/support/relay_pair.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

TEST(FastLine, TransferAt115200Baud) {
  LineRelay relay({"--baud", "115200"});
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir dir_a, dir_b;
  std::mt19937 gen(115200);
  std::string data(60 * 1024, '\0');
  for (char& c : data) c = static_cast<char>(gen());
  write_files(dir_a.path(), {{"FAST.BIN", data}});
  PlainProgram b(relay.b(), dir_b.path(),
                 kTimers + "set baud 115200\nstatus\nreceive\nstatus\nexit\n");
  PlainProgram a(relay.a() + "@115200", dir_a.path(), kTimers + "status\nsend fast.bin\nexit\n");
  a.close_input();
  b.close_input();
  ASSERT_EQ(a.wait(60s), 0) << a.output();
  ASSERT_EQ(b.wait(10s), 0) << b.output();
  for (const std::string& out : {a.output(), b.output()}) {
    EXPECT_FALSE(has(out, "Unrecognized baud rate")) << out;
    EXPECT_FALSE(has(out, "Invalid command")) << out;
    EXPECT_TRUE(has(out, " Baud rate is 115200 ")) << out;
  }
  EXPECT_TRUE(has(a.output(), "Sending: Completed")) << a.output();
  EXPECT_EQ(read_file(dir_b.path() / "FAST.BIN"), data);
  RelayReport report = relay.finish();
  EXPECT_GE(report.count("a_to_b_out"), data.size()) << report.text;
}

}  // namespace
}  // namespace tolvar::testing
