// The built program in plain mode: a command given up after ESC or "?"
// leaves the next command its own file-spec rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBin = TOLVAR_BIN;

TEST(PlainModeReparse, WildcardsAreTakenAfterAReceiveLeftWithCtrlU) {
  struct {
    const char* keys;
    const char* next_shows;  // what the next command shows once parsed
  } cases[] = {
      {"receive x\033\025send *.txt\n", "Tolvar-MS>send *.txt\n?COM1 line /nonexistent"},
      {"receive x?\025send *.txt\n", "Tolvar-MS>send *.txt\n?COM1 line /nonexistent"},
      {"receive x\033\025delete *.txt\n", "Tolvar-MS>delete *.txt\nFile(s) erased"},
      {"receive x?\025delete *.txt\n", "Tolvar-MS>delete *.txt\nFile(s) erased"},
      {"log x?\025delete *.txt\n", "Tolvar-MS>delete *.txt\nFile(s) erased"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::ofstream(dir.path() / "a.txt") << "one";
    std::ofstream(dir.path() / "b.txt") << "two";
    ProcessResult r = run_process({kBin, "--com1", "/nonexistent"}, c.keys, dir.str());
    EXPECT_EQ(r.out.find("?Wildcard not allowed"), std::string::npos) << c.keys << r.out;
    EXPECT_EQ(r.out.find("?Not confirmed"), std::string::npos) << c.keys << r.out;
    EXPECT_NE(r.out.find(c.next_shows), std::string::npos) << c.keys << r.out;
    if (std::string(c.keys).find("delete") != std::string::npos) {
      EXPECT_FALSE(fs::exists(dir.path() / "a.txt")) << c.keys;
      EXPECT_FALSE(fs::exists(dir.path() / "b.txt")) << c.keys;
    }
  }
}

}  // namespace
}  // namespace tolvar::testing
