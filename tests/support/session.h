// A whole program on the test platform: type keys, run, read the screen.
#pragma once

#include <string>
#include <string_view>

#include "command/program.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {

class Session {
 public:
  explicit Session(ProgramOptions options = {}) : program(platform, std::move(options)) {}

  // Types the keys, then runs the program until they are used up (the end
  // of input acts as EXIT). The exit status.
  int run(std::string_view typed) {
    platform.test_console().type(typed);
    platform.test_console().end_of_input();
    return program.run();
  }
  std::string output() const { return platform_output(); }
  std::string plain() { return platform.test_console().plain_text(); }
  TestConsole& console() { return platform.test_console(); }

  TestPlatform platform;
  Program program;

 private:
  std::string platform_output() const {
    return const_cast<TestPlatform&>(platform).test_console().output();
  }
};

}  // namespace tolvar::testing
