/*
 * Turns the command-line arguments into an Options value, or into a message for the user at the
 * first bad argument, and holds the fixed help and version texts. The help and version options
 * merely set flags, so the arguments after them are still checked and the caller acts on the
 * flags.
 */
#include "printer_setup/options.h"

namespace quentaro {
namespace {

constexpr std::string_view kPrinter = "--printer";

std::string quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// Empty when `value` can name a printer, else the complaint.
std::string check_printer(std::string_view value) {
  if (value.empty()) return "option '--printer' needs a value";
  // The search starts after the bar, so "|" and "| \t" are refused while "| lpr" passes. front()
  // relies on the empty value having been turned away above.
  if (value.front() == '|' && value.find_first_not_of(" \t", 1) == std::string_view::npos) {
    return "option '--printer' has no command after '|'";
  }
  return {};
}

}  // namespace

std::variant<Options, std::string> parse_options(std::span<const std::string_view> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == kPrinter || arg.starts_with("--printer=")) {
      std::string_view value;
      if (arg == kPrinter) {
        if (i + 1 == args.size()) return std::string("option '--printer' needs a value");
        // The next argument is the value whatever it looks like: "--printer --help" names a
        // printer "--help".
        value = args[++i];
      } else {
        // Skips the name and its '=', ten characters. "--printer=" leaves an empty value, which
        // check_printer refuses.
        value = arg.substr(kPrinter.size() + 1);
      }
      if (std::string error = check_printer(value); !error.empty()) return error;
      // A repeated option replaces the earlier value, so the last one counts.
      options.printer = std::string(value);
    } else if (arg.starts_with("--help=") || arg.starts_with("--version=")) {
      return "option " + quoted(arg.substr(0, arg.find('='))) + " takes no value";
    } else if (arg.starts_with("-") && arg != "-") {
      return "unknown option " + quoted(arg);
    } else {
      // A lone "-" and an empty argument end here too.
      return "unexpected argument " + quoted(arg);
    }
  }
  return options;
}

std::string_view usage_text() {
  // The default named here repeats the initial value of Options::printer; change both together.
  return "Usage: quentaro [--printer PATH]\n"
         "Sets the print pitch and line spacing of an Okidata Microline 82A or 83A printer\n"
         "from a menu, by sending the printer's control characters.\n"
         "\n"
         "  --printer PATH  where the control characters go (default /dev/lp0): a device or an\n"
         "                  existing file, written to at its end; \"|COMMAND\" pipes them into\n"
         "                  COMMAND run by /bin/sh instead, for example \"|lpr -o raw\"\n"
         "  --help          show this help and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "Keys are read one at a time from the terminal, or from standard input when that is\n"
         "not a terminal (a newline there is the Enter key); the end of the input ends the\n"
         "program like menu choice 5.\n";
}

std::string_view version_text() {
  return "quentaro 3.0\n";
}

}  // namespace quentaro
