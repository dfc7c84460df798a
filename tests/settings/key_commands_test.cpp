// SET KEY and SHOW KEY through the whole program.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/session.h"

namespace tolvar::testing {
namespace {

// The middle value is the scan code and the last the shift state, which goes into the high byte of
// the key code: 59 alone is F1, while Shift-F1 is 59 + (kShiftBit << 8) = 571.
constexpr KeyEvent kF1{0, 59, 0};
constexpr KeyEvent kF2{0, 60, 0};
constexpr KeyEvent kShiftF1{0, 59, kShiftBit};

std::string definition(Session& s, uint16_t code) {
  auto def = s.program.keys().look_up(code);
  if (!def) return "<none>";
  return std::string(def->begin(), def->end());
}

bool has(const std::string& out, const std::string& part) {
  return out.find(part) != std::string::npos;
}

TEST(SetKey, FunctionKeyDefinitionIsShownBackByShowKey) {
  Session s;
  // The key press is queued after the typed text, so it answers the "Press key:" prompt of SHOW
  // KEY. The number after a backslash is octal: \15 is 1*8 + 5 = 13, a carriage return, and SHOW
  // KEY turns it back into \15.
  s.console().type("set key f1\rATDT\\15\rshow key\r");
  s.console().press(kF1);
  s.run("");
  EXPECT_EQ(definition(s, 59), "ATDT\r");
  EXPECT_TRUE(has(s.output(), "set key f1\r\r\nDefinition string: ATDT\\15\r")) << s.output();
  EXPECT_TRUE(
      has(s.output(), "show key\r\r\nPress key: \r\n  Scan code: 59\r\n  Definition: ATDT\\15\r\n"))
      << s.output();
}

TEST(SetKey, ScanCodeDefinesExactlyThatKeyCode) {
  Session s;
  s.console().type("set key scan 571\rhello\rshow key\r");
  s.console().press(kShiftF1);
  s.console().type("show key\r");
  s.console().press(kF1);
  s.run("");
  EXPECT_EQ(definition(s, 571), "hello");
  EXPECT_EQ(definition(s, 59), "<none>");
  EXPECT_TRUE(has(s.output(), "  Scan code: 571\r\n  Definition: hello\r\n"));
  EXPECT_TRUE(has(s.output(), "  Scan code: 59\r\n  Definition: \r\n")) << "F1 has none";
}

TEST(SetKey, ScanCodeZeroOrNoneIsRefused) {
  // Zero, a missing number and a non-number all end at the same message, before the definition
  // prompt appears.
  for (const char* typed : {"set key scan 0\r", "set key scan\r", "set key scan x1\r"}) {
    Session s;
    s.run(typed);
    EXPECT_TRUE(has(s.output(), "\r\n?0 or null scan code not allowed\r\nTolvar-MS>")) << typed;
    EXPECT_FALSE(has(s.output(), "Definition string")) << typed;
    EXPECT_EQ(s.program.keys().key_count(), 1) << "only Backspace";
  }
}

// 9 is no octal digit, so the backslash has no number to read and gives NUL, and the 9 stays as
// text. The expected string needs its explicit length of 2, or it would end at the NUL.
TEST(SetKey, BackslashNineStoresNulThenNine) {
  Session s;
  s.run("set key f2\r\\9\r");
  EXPECT_EQ(definition(s, 60), std::string("\0"
                                           "9",
                                           2));
}

TEST(SetKey, BackspaceSendsDelFromStartUpAndOnlyWithoutShift) {
  Session s;
  s.run("");
  EXPECT_EQ(definition(s, 14), "\x7F");
  EXPECT_EQ(definition(s, 14 + (kShiftBit << 8)), "<none>");
  // 1038 is 14 + (4 << 8).
  EXPECT_EQ(definition(s, 1038), "<none>");  // Ctrl-Backspace
}

TEST(SetKey, HelpTextsAndUnknownNames) {
  Session s;
  // Help leaves the text typed so far on the line, so \x15 has to clear it before the next
  // command.
  s.run("set key ?\x15set key f11\rset key f3\r?\x15");
  const std::string& out = s.output();
  EXPECT_TRUE(has(out,
                  "set key ?\r\nKeyname: backspace, f1, ... f10, or \"SCAN\" follwed by "
                  "decimal scan code\r\nTolvar-MS>set key "))
      << out;
  EXPECT_TRUE(has(out, "set key f11\r\r\n?Invalid command")) << out;
  EXPECT_TRUE(has(out, "Definition string: ? Redefinition string for key \r\nDefinition string: "))
      << out;
  EXPECT_EQ(definition(s, 61), "<none>");
}

TEST(SetKey, ADefinitionThatDoesNotFitIsRefusedAndTheEarlierOneStays) {
  Session s;
  std::string long_text(100, 'x');
  std::string typed = "set key f1\rearlier\r";
  // F2 gets the same text each time, so it ends with these 100 characters whether a repeat is
  // stored or refused. F1 has a different, shorter text, which shows that a refusal leaves the old
  // one whole.
  for (int i = 0; i < 3; ++i) typed += "set key f2\r" + long_text + "\r";
  typed += "set key f1\r" + long_text + "\r";
  s.run(typed);
  EXPECT_EQ(definition(s, 59), "earlier");
  EXPECT_EQ(definition(s, 60), long_text);
  EXPECT_TRUE(
      has(s.output(), "\r\n?No room left for key definitions; the key keeps its definition"));
  EXPECT_LE(s.program.keys().text_used(), KeyDefinitions::kTextSize);
}

TEST(ShowKey, ExtraTextIsNotConfirmedAndAnUndefinedKeyShowsItsCode) {
  Session s;
  // The rejected command must not wait for a key, or it would take the F2 press meant for the
  // second SHOW KEY.
  s.console().type("show key now\rshow key\r");
  s.console().press(kF2);
  s.run("");
  EXPECT_TRUE(has(s.output(), "show key now\r\r\n?Not confirmed"));
  EXPECT_TRUE(has(s.output(), "\r\nPress key: \r\n  Scan code: 60\r\n  Definition: \r\n"));
}

TEST(Show, MacroChoiceListsMacrosAndUnknownChoicesAreReported) {
  Session s;
  s.run("define hi status\rshow macro\rshow foo\r");
  // The macro name is listed in upper case, its body as typed.
  EXPECT_TRUE(has(s.output(), "show macro\r\r\n HI = status")) << s.output();
  EXPECT_TRUE(has(s.output(), "show foo\r\r\n?Invalid command")) << s.output();
}

}  // namespace
}  // namespace tolvar::testing
