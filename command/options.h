// The program's command-line options; what follows them is the command tail.
#pragma once

#include <functional>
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
  bool no_init = false;  // --no-init: no init file is read
  bool help = false;
  bool version = false;
  bool list = false;  // --list: the machine's serial lines
};

struct OptionsResult {
  ProgramOptions options;
  std::string error;  // empty when the options are good
};

// Options come first; "-h" and "-V" are "--help" and "--version". Every
// other argument that begins with "-" before the commands is a bad option,
// and so is a first command that names_a_line says is a device or a path
// (a line given without --com1).
OptionsResult parse_options(const std::vector<std::string>& args,
                            const std::function<bool(const std::string&)>& names_a_line = {});

std::string usage_text();

}  // namespace tolvar
