/*
 * Runs parse_options over two tables of command lines, one it must accept and one it must refuse.
 * The parser's result is a variant that holds either the parsed Options or a message. Both tests
 * assert which alternative is held before reading it, and compare messages whole, so their wording
 * is part of the contract.
 */
#include "printer_setup/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace quentaro {
namespace {

std::variant<Options, std::string> parse(std::vector<std::string_view> args) {
  return parse_options(args);
}

TEST(OptionsTest, ValidCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    std::string printer;
    bool help, version;
  };
  // A repeated --printer overrides the one before it, so a then b gives b. A lone "-" counts as a
  // value, not as an option.
  const Case cases[] = {
      {{}, "/dev/lp0", false, false},
      {{"--printer", "/tmp/out.prn"}, "/tmp/out.prn", false, false},
      {{"--printer=|lpr -o raw"}, "|lpr -o raw", false, false},
      {{"--printer", "a", "--printer", "b"}, "b", false, false},
      {{"--printer", "-"}, "-", false, false},
      {{"--help"}, "/dev/lp0", true, false},
      {{"--version"}, "/dev/lp0", false, true},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.args);
    // The streamed std::get is evaluated only on failure, when the variant does hold the message,
    // so it cannot throw here.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    const Options& o = std::get<Options>(parsed);
    EXPECT_EQ(o.printer, c.printer);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
  }
}

TEST(OptionsTest, BadCommandLinesNameTheirFault) {
  struct Case {
    std::vector<std::string_view> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--printer"}, "option '--printer' needs a value"},
      {{"--printer="}, "option '--printer' needs a value"},
      {{"--printer", ""}, "option '--printer' needs a value"},
      {{"--printer", "| "}, "option '--printer' has no command after '|'"},
      {{"-p"}, "unknown option '-p'"},
      {{"--print", "x"}, "unknown option '--print'"},
      {{"lpt1"}, "unexpected argument 'lpt1'"},
      {{"--help=yes"}, "option '--help' takes no value"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.message;
    EXPECT_EQ(std::get<std::string>(parsed), c.message);
  }
}

}  // namespace
}  // namespace quentaro
