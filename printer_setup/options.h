// QUENTARO's command line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quentaro {

struct Options {
  // A device or file to write to, or "|COMMAND" to pipe the characters into a shell command.
  std::string printer = "/dev/lp0";
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. On a bad argument, the message naming it.
std::variant<Options, std::string> parse_options(std::span<const std::string_view> args);

std::string_view usage_text();
std::string_view version_text();

}  // namespace quentaro
