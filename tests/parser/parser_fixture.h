// COMND and the command line on the test platform, with keyword tables of
// the tests' own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "parser/command_line.h"
#include "parser/comnd.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {

inline constexpr Keyword kVerbs[] = {
    {"C", 1},    {"CLOSE", 2},  {"CONNECT", 1}, {"LOG", 3},  {"LOGOUT", 4},
    {"SEND", 5}, {"SERVER", 6}, {"SET", 7},     {"SHOW", 8},
};
inline constexpr KeywordTable kVerbTable{kVerbs};
inline constexpr Keyword kParams[] = {{"BAUD", 10}, {"BELL", 11}, {"BLOCK-CHECK-TYPE", 12}};
inline constexpr KeywordTable kParamTable{kParams};

class ParserTest : public ::testing::Test {
 protected:
  TestPlatform platform;
  Settings settings;
  NoCommandSource source;
  uint8_t interrupt = 0;
  CommandLine line{platform, settings, source, interrupt};
  Comnd comnd{line, platform};

  TestConsole& con() { return platform.test_console(); }
  void type(std::string_view keys) {
    con().type(keys);
    con().end_of_input();
  }
  std::string out() const { return const_cast<TestPlatform&>(platform).test_console().output(); }

  // Parses one line of `keys` with `parse` behind the prompt "T>".
  template <class F>
  auto parse_line(std::string_view keys, F&& parse) {
    type(keys);
    return line.prompt("T>", parse);
  }
};

}  // namespace tolvar::testing
