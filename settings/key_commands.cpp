/*
 * Binds a definition string to a key code, and shows the code and definition of a key that is
 * pressed. SET KEY settles the code first, from a name or from a number after SCAN, and reads the
 * definition at a second prompt; both steps must succeed before the table changes.
 */
#include "settings/key_commands.h"

#include <array>
#include <string>
#include <vector>

#include "parser/keyword_table.h"
#include "pc/video.h"

namespace tolvar {

namespace {

constexpr uint16_t kScan = 0xFFFF;  // SCAN: a decimal key code follows

// In text order, which the assertion below requires: F10 stands before F2.
constexpr Keyword kKeyNames[] = {
    {"BACKSPACE", KeyDefinitions::kBackspace},
    {"F1", 59},
    {"F10", 68},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"SCAN", kScan},
};
constexpr KeywordTable kKeyNameTable{kKeyNames};
static_assert(kKeyNameTable.sorted());

constexpr const char* kKeyNameHelp =
    "\r\nKeyname: backspace, f1, ... f10, or \"SCAN\" follwed by decimal scan code";

}  // namespace

bool set_key_command(Comnd& comnd, CommandLine& line, KeyDefinitions& keys) {
  uint16_t code = 0;
  if (!comnd.keyword(kKeyNameTable, kKeyNameHelp, code)) return false;
  if (code == kScan) {
    std::array<uint8_t, CommandLine::kSize> text;
    uint8_t len = 0;
    // The number is read as text, and this branch makes no separate confirm call, unlike a named
    // key.
    if (!comnd.text(text, " Decimal scan code for key ", len)) return false;
    size_t i = 0;
    while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
    code = 0;
    bool digits = false;
    // Stops at the first character that is no digit, so "59 x" gives 59.
    for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
      code = static_cast<uint16_t>(code * 10 + (text[i] - '0'));  // kept to 16 bits
      digits = true;
    }
    // Catches a missing number, a plain 0, and 65536, which becomes 0 in 16 bits.
    if (!digits || code == 0) {
      line.show("\r\n?0 or null scan code not allowed");
      return true;
    }
  } else if (!comnd.confirm()) {
    return false;
  }
  return line.prompt("Definition string: ", [&] {
    std::array<uint8_t, CommandLine::kSize> text;
    uint8_t len = 0;
    if (!comnd.text(text, " Redefinition string for key ", len)) return false;
    std::string_view definition(reinterpret_cast<const char*>(text.data()), len);
    if (keys.define_key(code, definition) == KeyDefinitions::Result::kNoRoom)
      line.show("\r\n?No room left for key definitions; the key keeps its definition");
    return true;
  });
}

bool show_key_command(Comnd& comnd, Platform& platform, const KeyDefinitions& keys) {
  if (!comnd.confirm()) return false;
  Console& con = platform.console();
  con.out("\r\nPress key: ");
  std::optional<KeyEvent> key = platform.read_key();
  if (!key) return true;  // the keyboard has nothing more
  std::string text = "  Scan code: ";
  decimal_text(key->code(), text);
  text += "\r\n  Definition: ";
  // Label and definition are joined as bytes and rendered together; a key without a definition
  // shows the label alone.
  std::vector<uint8_t> all(text.begin(), text.end());
  if (auto def = keys.look_up(key->code())) all.insert(all.end(), def->begin(), def->end());
  con.out("\r\n");
  con.out(render_key_text(all));
  con.out("\r\n");
  return true;
}

}  // namespace tolvar
