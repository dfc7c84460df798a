/*
 * Turns the command line into Options and stops at the first bad argument with an error text. A
 * table gives each per-direction setting a setter and the words for refusing a value;
 * parse_options() strips a direction prefix, finds the name in the table and applies the setter to
 * one direction or both. It handles the relay-wide options itself. Arguments apply from left to
 * right, so a later one overrides an earlier one.
 */
#include "tools/line_relay/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace line_relay {
namespace {

// The limits for baud and delay are written out again in the table's refusal texts and must be
// changed there too.
constexpr uint32_t kMaxBaud = 4000000;
// 1e9 seconds are 1e18 nanoseconds, below the 9.2e18 that a signed 64-bit count can hold.
constexpr double kMaxSeconds = 1e9;
constexpr double kMaxDelayMs = 60000;

std::optional<uint64_t> parse_unsigned(const std::string& text, uint64_t max) {
  // strtoull would turn "-1" into 18446744073709551615, which is a valid seed, so a leading sign
  // is refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  // Base 0 reads the prefix: "13" and "0x0D" are both 13, and so is "015", as octal.
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > max) return std::nullopt;
  return v;
}

std::optional<double> parse_number(const std::string& text) {
  if (text.empty() || text[0] == ' ') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan". A NaN compares false with everything, so the callers' range
  // checks would let it through.
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A setting that each direction has: "--NAME" sets both, "--a-to-b-NAME"
// and "--b-to-a-NAME" one of them.
struct DirectionOption {
  const char* name;
  const char* wants;  // said when the value is bad
  std::function<bool(DirectionSettings&, const std::string&)> set;
};

// Both 0 and 1 are allowed, and a refused value leaves the field as it was.
bool set_probability(double& field, const std::string& text) {
  std::optional<double> v = parse_number(text);
  if (!v || *v < 0 || *v > 1) return false;
  field = *v;
  return true;
}

bool set_character(uint8_t& field, const std::string& text) {
  std::optional<uint64_t> v = parse_unsigned(text, 255);
  if (!v) return false;
  field = static_cast<uint8_t>(*v);
  return true;
}

const std::vector<DirectionOption>& direction_options() {
  // Built once, on the first call, and kept to the end of the program, so parse_options() may hold
  // a pointer to an entry.
  static const std::vector<DirectionOption> kOptions = {
      {"baud", "a speed from 0 to 4000000",
       [](DirectionSettings& d, const std::string& t) {
         std::optional<uint64_t> v = parse_unsigned(t, kMaxBaud);
         if (!v) return false;
         d.baud = static_cast<uint32_t>(*v);
         return true;
       }},
      {"delay", "a number of milliseconds from 0 to 60000",
       [](DirectionSettings& d, const std::string& t) {
         std::optional<double> v = parse_number(t);
         if (!v || *v < 0 || *v > kMaxDelayMs) return false;
         d.delay_ms = *v;
         return true;
       }},
      {"drop", "a probability from 0 to 1",
       [](DirectionSettings& d, const std::string& t) { return set_probability(d.drop, t); }},
      {"corrupt", "a probability from 0 to 1",
       [](DirectionSettings& d, const std::string& t) { return set_probability(d.corrupt, t); }},
      {"duplicate", "a probability from 0 to 1",
       [](DirectionSettings& d, const std::string& t) { return set_probability(d.duplicate, t); }},
      {"drop-packet", "a probability from 0 to 1",
       [](DirectionSettings& d, const std::string& t) {
         return set_probability(d.drop_packet, t);
       }},
      {"start-of-packet", "a character code from 0 to 255 (0x01 or 1)",
       [](DirectionSettings& d, const std::string& t) {
         return set_character(d.start_of_packet, t);
       }},
      {"end-of-line", "a character code from 0 to 255 (0x0D or 13)",
       [](DirectionSettings& d, const std::string& t) { return set_character(d.end_of_line, t); }},
  };
  return kOptions;
}

std::string bad_value(const std::string& option, const std::string& value, const char* wants) {
  return option + ": \"" + value + "\" is not " + wants;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  // The result also carries the options read so far, so a caller must look at `error` before using
  // them.
  auto fail = [&](std::string why) {
    parsed.error = std::move(why);
    return parsed;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    if (option == "--help" || option == "-h") {
      // Parsing goes on after --help, so a bad argument behind it is still an error.
      o.help = true;
      continue;
    }
    if (option.rfind("--", 0) != 0) return fail("unexpected argument \"" + option + "\"");
    std::optional<std::string> value;
    // Only the first "=" splits: "--names=a=b" names the file "a=b". "--seed=" gives an empty
    // value and does not take the next argument.
    if (size_t eq = option.find('='); eq != std::string::npos) {
      value = option.substr(eq + 1);
      option.resize(eq);
    }
    // Without "=", the next argument is the value whatever it looks like: in "--seed --help" the
    // value is "--help". Taking it moves `i`, so this must run only once for each option.
    auto take_value = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };

    std::string name = option.substr(2);
    std::vector<DirectionSettings*> targets = {&o.a_to_b, &o.b_to_a};
    // "--a-to-b-drop" becomes "drop" with one target; 7 is the length of either prefix.
    if (name.rfind("a-to-b-", 0) == 0) {
      targets = {&o.a_to_b};
      name = name.substr(7);
    } else if (name.rfind("b-to-a-", 0) == 0) {
      targets = {&o.b_to_a};
      name = name.substr(7);
    }
    const DirectionOption* dir_option = nullptr;
    for (const DirectionOption& d : direction_options())
      if (name == d.name) dir_option = &d;
    bool known = dir_option != nullptr;
    // Two targets mean that there was no prefix, so "--a-to-b-seed" is unknown.
    if (targets.size() == 2)
      for (const char* other : {"seed", "names", "report", "duration", "linger"})
        known = known || name == other;
    if (!known) return fail("unknown option " + option + " (see --help)");
    std::optional<std::string> v = take_value();
    if (!v) return fail(option + " needs a value");

    if (dir_option != nullptr) {
      for (DirectionSettings* d : targets)
        if (!dir_option->set(*d, *v)) return fail(bad_value(option, *v, dir_option->wants));
    } else if (name == "seed") {
      std::optional<uint64_t> seed = parse_unsigned(*v, UINT64_MAX);
      if (!seed) return fail(bad_value(option, *v, "a number from 0 to 18446744073709551615"));
      o.seed = *seed;
    } else if (name == "names" || name == "report") {
      if (v->empty()) return fail(option + " needs a file name");
      (name == "names" ? o.names_file : o.report_file) = *v;
    } else if (name == "duration") {
      std::optional<double> s = parse_number(*v);
      if (!s || *s <= 0 || *s > kMaxSeconds)
        return fail(bad_value(option, *v, "a number of seconds above 0"));
      o.duration = *s;
    } else {
      std::optional<double> s = parse_number(*v);
      // Unlike the duration, a linger of 0 is accepted: the relay then need not wait once both
      // sides have closed.
      if (!s || *s < 0 || *s > kMaxSeconds)
        return fail(bad_value(option, *v, "a number of seconds"));
      o.linger = *s;
    }
  }
  for (const DirectionSettings* d : {&o.a_to_b, &o.b_to_a})
    if (d->start_of_packet == d->end_of_line)
      return fail("the start-of-packet and end-of-line characters must differ");
  return parsed;
}

std::string usage_text() {
  // The ranges and defaults here are plain text, so a change to a limit or default must be made
  // here too. A test looks for "--drop-packet P".
  return "Usage: line-relay [OPTIONS]\n"
         "Joins two programs' serial lines through two pseudo-terminals. Their names\n"
         "are printed on standard output as \"A PATH\" and \"B PATH\", one a line; give\n"
         "each program one of them as its line (--com1 PATH).\n"
         "\n"
         "The line, in both directions or in one (--a-to-b-NAME, --b-to-a-NAME):\n"
         "  --baud N             pace each byte at N baud, 10 bits a character (0: unpaced)\n"
         "  --delay MS           each byte arrives MS milliseconds after it crossed the\n"
         "                       line, as over a network (default 0)\n"
         "  --drop P             drop a byte with probability P (0 to 1)\n"
         "  --corrupt P          change a byte with probability P\n"
         "  --duplicate P        send a byte twice with probability P\n"
         "  --drop-packet P      drop a whole packet with probability P\n"
         "  --start-of-packet C  the character that starts a packet (default 1, Ctrl-A)\n"
         "  --end-of-line C      the character that ends a packet (default 13, CR)\n"
         "Other options:\n"
         "  --seed N             seed of the faults (default: a random one, reported)\n"
         "  --names FILE         also write the two names to FILE\n"
         "  --report FILE        write the report as one key=value line to FILE (- for\n"
         "                       standard output)\n"
         "  --duration S         end after S seconds\n"
         "  --linger S           end when both sides have closed their lines and kept\n"
         "                       them closed for S seconds (default 0.5)\n"
         "  --help               this text\n"
         "The relay ends on SIGINT or SIGTERM, after --duration, or when both sides\n"
         "have closed; it then reports on standard error what crossed the line.\n";
}

}  // namespace line_relay
