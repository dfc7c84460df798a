// The program's command-line options; what follows them is the command tail.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tolvar {

struct ProgramOptions {
  std::string com1 = "/dev/ttyS0";
  std::string com2 = "/dev/ttyS1";
  std::string printer = "/dev/lp0";
  std::vector<std::pair<char, std::string>> drives;  // --drive X=DIR
  std::string command_tail;                          // the words after the options
  bool help = false;
  bool version = false;
  bool list = false;  // --list: the machine's serial lines
};

struct OptionsResult {
  ProgramOptions options;
  std::string error;  // empty when the options are good
};

OptionsResult parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace tolvar
