#include "printer_setup/menu.h"

#include <string>

namespace quentaro {
namespace {

constexpr std::string_view kOpening =
    "\n\n\nQUENTARO.EXE  Ver. 3.0 (for MS DOS 2.xx only)\n"
    "This program sends print control characters to an Okidata Microline\n"
    "82A or 83A printer.\n\n"
    "Please plug in your printer and connect it to the computer.\n\n\n\n\n"
    "Press any key to continue.\n\n\n\n\n\n\n\n\n\n";

// The twelve line ends push the earlier text off the screen.
constexpr std::string_view kMenu =
    "\n\n\n\n\n\n\n\n\n\n\n\n\t  ** Printer Control Menu **\n\n"
    "1 - 16.5 chars per inch\n"
    "2 - 10   chars per inch     A - 6 lines per inch\n"
    "3 - 8.25 chars per inch     B - 8 lines per inch\n"
    "4 - 5    chars per inch\n"
    "5 - Exit\n\n"
    "Please select a number:  ";

constexpr std::string_view kChooseAgain = "\nPlease choose 1-5.       ";
constexpr std::string_view kSelectSpacing = "  Please select A or B.  ";
constexpr std::string_view kSelectSpacingAgain = "\n\t\t\t    Please select A or B.  ";
constexpr std::string_view kConfirmAgain =
    "\n\nPlease press \"Y\" or \"YES\" or \"N\" for \"NO.\"  ";
constexpr std::string_view kSorry =
    "\n\n\n\n\nSorry, I can't send anything to your printer.\n"
    "Please check it, then run QUENTARO again.\n";
constexpr std::string_view kDone =
    "\n\nOK.  The printer's all setup.\n"
    "To change settings, run this program again.\n\n";

struct Choice {
  char key;
  std::string_view shown;
  std::string_view bytes;
};

constexpr Choice kPitches[] = {
    {'1', "16.5 characters per inch.", "\x1D"},
    {'2', "10 characters per inch.", "\x1E"},
    {'3', "8.25 characters per inch.", "\x1D\x1F"},
    {'4', "5 characters per inch.", "\x1E\x1F"},
};

constexpr Choice kSpacings[] = {
    {'A', "6 lines per inch", "\x1B\x36"},
    {'B', "8 lines per inch", "\x1B\x38"},
};

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

template <std::size_t N>
const Choice* find(const Choice (&table)[N], char key) {
  for (const Choice& c : table) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

const Choice* find_pitch(char key) {
  return find(kPitches, key);
}
const Choice* find_spacing(char key) {
  return find(kSpacings, upper(key));
}

class Session {
 public:
  Session(KeyInput& keys, Screen& screen) : keys_(keys), screen_(screen) {}

  // Console output goes out with bit 7 of every character cleared.
  void say(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c & 0x7F);
    screen_.write(out);
  }

  bool wait_any_key() { return keys_.read_key().has_value(); }

  // Reads keys with echo until `accepts` takes one and returns its character; every other key
  // is answered with `again` and the key after it is read. A key without a character counts as
  // its two characters, each answered. nullopt when the input ends.
  template <typename Accepts>
  std::optional<char> ask(std::string_view again, Accepts accepts) {
    for (;;) {
      std::optional<Key> key = keys_.read_key();
      if (!key) return std::nullopt;
      if (key->extended) {
        say(again);
        say(again);
        continue;
      }
      const char c = static_cast<char>(key->code);
      if (key->code >= 0x20 && key->code < 0x7F) say(std::string_view(&c, 1));
      if (accepts(c)) return c;
      say(again);
    }
  }

 private:
  KeyInput& keys_;
  Screen& screen_;
};

}  // namespace

std::vector<std::uint8_t> control_bytes(char pitch, char spacing) {
  const Choice* p = find_pitch(pitch);
  const Choice* s = find_spacing(spacing);
  if (p == nullptr || s == nullptr) return {};
  std::vector<std::uint8_t> bytes(p->bytes.begin(), p->bytes.end());
  bytes.insert(bytes.end(), s->bytes.begin(), s->bytes.end());
  return bytes;
}

Outcome run_menu(KeyInput& keys, Screen& screen, Printer& printer) {
  Session s(keys, screen);
  // Running out of keys ends the program the way menu choice 5 does.
  auto end_of_input = [&s] {
    s.say("\n");
    return Outcome::kEndOfInput;
  };

  s.say(kOpening);
  if (!s.wait_any_key()) return end_of_input();

  const Choice* pitch = nullptr;
  const Choice* spacing = nullptr;
  for (;;) {
    s.say(kMenu);
    std::optional<char> number =
        s.ask(kChooseAgain, [](char c) { return c == '5' || find_pitch(c) != nullptr; });
    if (!number) return end_of_input();
    if (*number == '5') {
      s.say("\n");
      return Outcome::kExited;
    }
    pitch = find_pitch(*number);
    s.say(kSelectSpacing);

    std::optional<char> letter =
        s.ask(kSelectSpacingAgain, [](char c) { return find_spacing(c) != nullptr; });
    if (!letter) return end_of_input();
    spacing = find_spacing(*letter);

    s.say("\n\n\nPrint size = ");
    s.say(pitch->shown);
    s.say("\nLine spacing = ");
    s.say(spacing->shown);
    s.say("\n\nIs this what you want? (Y/N)  ");
    std::optional<char> answer =
        s.ask(kConfirmAgain, [](char c) { return upper(c) == 'Y' || upper(c) == 'N'; });
    if (!answer) return end_of_input();
    if (upper(*answer) == 'Y') break;
  }

  if (!printer.open()) {
    s.say(kSorry);
    return Outcome::kPrinterFailed;
  }
  const std::vector<std::uint8_t> bytes = control_bytes(pitch->key, spacing->key);
  // Unlike the DOS printer device, nothing here stops to report a printer fault, so a failed
  // write or close is told to the user rather than answered with "OK".
  bool sent = printer.write(bytes);
  sent = printer.close() && sent;
  if (!sent) {
    s.say(kSorry);
    return Outcome::kPrinterFailed;
  }
  s.say(kDone);
  return Outcome::kSent;
}

}  // namespace quentaro
