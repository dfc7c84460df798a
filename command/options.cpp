/*
 * Turns the program's arguments into a ProgramOptions or an error message, and supplies the help
 * text. One index, shared with the helper that fetches option values, runs through the arguments:
 * options are read until "--", an empty argument or a word without a leading "-", and the rest
 * become the command tail. The first error ends the parse at once and leaves earlier options
 * filled in, so callers look at the error before the options.
 */
#include "command/options.h"

#include <cctype>
#include <functional>

namespace tolvar {

OptionsResult parse_options(const std::vector<std::string>& args,
                            const std::function<bool(const std::string&)>& names_a_line) {
  OptionsResult r;
  ProgramOptions& o = r.options;
  size_t i = 0;
  // Moves i onto the value, so the loop's own ++i then passes both words. For "--com1" "-", i goes
  // from 0 to 1, out becomes "-", and the scan resumes at 2. A leading "-" is no bar to being a
  // value.
  auto value = [&](const std::string& opt, std::string& out) {
    if (i + 1 >= args.size()) {
      r.error = "option " + opt + " needs a value";
      return false;
    }
    out = args[++i];
    if (out.empty()) {
      r.error = "option " + opt + " needs a value";
      return false;
    }
    return true;
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Steps past "--" to keep it out of the tail. The word after it skips the names_a_line
      // check, so a command that looks like a path can still be given.
      ++i;
      break;
    }
    if (a.empty() || a[0] != '-') {
      // The command tail begins; a device or path there was meant as the line.
      if (names_a_line && names_a_line(a)) {
        r.error = a + " is not a command; to use it as the line, give --com1 " + a;
        return r;
      }
      break;
    }
    if (a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "-V") {
      o.version = true;
      continue;
    }
    // Searching back from position 0 can match only at the start, so this is a prefix test. A lone
    // "-" and joined short options such as "-hV" end here as unknown.
    if (a.rfind("--", 0) != 0) {
      r.error = "unknown option " + a;
      return r;
    }
    std::string opt = a, inline_value;
    bool has_inline = false;
    // Only the first "=" splits: "--drive=D=/tmp" gives the option "--drive" and the value
    // "D=/tmp".
    if (size_t eq = a.find('='); eq != std::string::npos) {
      opt = a.substr(0, eq);
      inline_value = a.substr(eq + 1);
      has_inline = true;
    }
    std::string v;
    auto get = [&](std::string& out) {
      if (has_inline) {
        out = inline_value;
        // An empty inline value is an error; the next argument is not taken in its place.
        if (out.empty()) r.error = "option " + opt + " needs a value";
        return !out.empty();
      }
      return value(opt, out);
    };
    // Switches take no value, so "--help=x" matches none of these branches and is refused as
    // unknown.
    if (opt == "--help" && !has_inline) {
      o.help = true;
    } else if (opt == "--version" && !has_inline) {
      o.version = true;
    } else if (opt == "--no-init" && !has_inline) {
      o.no_init = true;
    } else if (opt == "--list" && !has_inline) {
      o.list = true;
    } else if (opt == "--com1") {
      if (!get(o.com1)) return r;
    } else if (opt == "--com2") {
      if (!get(o.com2)) return r;
    } else if (opt == "--printer") {
      if (!get(o.printer)) return r;
    } else if (opt == "--drive") {
      if (!get(v)) return r;
      // The size is tested first, so v[1] exists when it is read; "D=/" is the shortest value
      // accepted. The cast is needed because isalpha is undefined for negative char values.
      if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0]))) {
        r.error =
            "option --drive takes X=DIR (a drive letter, \"=\" and a directory), not \"" + v + "\"";
        return r;
      }
      // Upper case lets main() number the drives by letter - 'A' + 1, so "d=/tmp" is drive 4. A
      // repeated letter adds another entry, in order, whereas a repeated --com1 replaces the
      // earlier value.
      o.drives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))),
                            v.substr(2));
    } else {
      r.error = "unknown option " + a;
      return r;
    }
  }
  for (; i < args.size(); ++i) {
    // Words are joined by one blank: "send" "a.txt," "quit" becomes "send a.txt, quit".
    if (!o.command_tail.empty()) o.command_tail += ' ';
    o.command_tail += args[i];
  }
  return r;
}

// The default lines and printer named here repeat the initializers in ProgramOptions; change both
// together.
std::string usage_text() {
  return "Usage: tolvar-ms [OPTION]... [COMMAND[, COMMAND]...]\n"
         "Serial-line terminal and file transfer.\n"
         "\n"
         "  --com1 LINE       the line of port 1 (default /dev/ttyS0)\n"
         "  --com2 LINE       the line of port 2 (default /dev/ttyS1)\n"
         "                    LINE is a device path, optionally PATH@SPEED;\n"
         "                    pty:COMMAND to run COMMAND on a pseudo-terminal;\n"
         "                    tcp:HOST:PORT to connect, tcp-listen:[ADDRESS:]PORT to\n"
         "                    wait for one connection; - for standard input and output\n"
         "  --printer PATH    the printer (default /dev/lp0); |COMMAND pipes to COMMAND\n"
         "  --drive X=DIR     drive letter X names directory DIR (repeatable);\n"
         "                    C: is the directory the program starts in\n"
         "  --no-init         read no init file (MSTOLVAR.INI in any letter case,\n"
         "                    looked for along PATH, then in the directory of\n"
         "                    drive C:, then in HOME)\n"
         "  --list            list the machine's serial lines and exit\n"
         "  -h, --help        show this text and exit\n"
         "  -V, --version     show the version and exit\n"
         "\n"
         "Commands after the options run after the init file MSTOLVAR.INI,\n"
         "separated by commas; the program then exits with status 0 when every\n"
         "command did what it was asked, 1 when one failed or was interrupted,\n"
         "2 for bad options or a line that could not be used.\n";
}

}  // namespace tolvar
