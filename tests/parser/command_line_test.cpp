/*
 * Types keystrokes at a prompted command line and checks what the parser, the line buffer and the
 * screen each make of them, above all after editing keys. Many tests go through parse_set, which
 * has Comnd read a verb, a parameter and text from the CommandLine; an edit can make that parse
 * start again, so earlier results are overwritten. The wrapped-line test builds its own platform
 * for a fresh screen in each case, and the last test its own CommandLine to read from a command
 * source.
 */
#include <gtest/gtest.h>

#include "tests/parser/parser_fixture.h"

namespace tolvar::testing {
namespace {

// SET, then a parameter, then its value as text: enough to see reparse.
struct SetLine {
  uint16_t verb = 0, param = 0;
  std::string value;
};

class EditingTest : public ParserTest {
 protected:
  SetLine parse_set(std::string_view keys) {
    SetLine r;
    bool ok = parse_line(keys, [&] {
      // Buffer and length belong to one attempt, so a reparse starts with new ones; the text is
      // copied out by its length before they go.
      uint8_t buf[128];
      uint8_t len = 0;
      if (!comnd.keyword(kVerbTable, nullptr, r.verb)) return false;
      if (!comnd.keyword(kParamTable, nullptr, r.param)) return false;
      if (!comnd.text(buf, nullptr, len)) return false;
      r.value.assign(reinterpret_cast<char*>(buf), len);
      return true;
    });
    EXPECT_TRUE(ok) << keys;
    return r;
  }
};

TEST_F(EditingTest, BackspaceReparsesTheWholeCommand) {
  SetLine r = parse_set("SET BAUD 96\b\b1200\r");
  EXPECT_EQ(r.verb, 7);
  EXPECT_EQ(r.param, 10);
  EXPECT_EQ(r.value, "1200");
  EXPECT_EQ(line.text(), "SET BAUD 1200\r");
}

TEST_F(EditingTest, DeleteWorksLikeBackspace) {
  EXPECT_EQ(parse_set("SET BELX\x7FL on\r").param, 11);
}

TEST_F(EditingTest, CtrlWDeletesAWord) {
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, 9600 would become part of the escape.
  EXPECT_EQ(parse_set("SET BAUD 12\x17"
                      "9600\r")
                .value,
            "9600");
  EXPECT_EQ(con().screen().row_trimmed(1), "T>SET BAUD 9600");
  // After the space, Control-W removes the space and BAUD together, so the parameter must be read
  // again, as 11 and not 10.
  EXPECT_EQ(parse_set("SET BAUD \x17"
                      "BELL x\r")
                .param,
            11);
  EXPECT_EQ(line.text(), "SET BELL x\r");
}

TEST_F(EditingTest, CtrlWOnAnEmptyLineRings) {
  parse_set("\x17SET BELL 1\r");
  EXPECT_EQ(con().bells(), 1);
}

TEST_F(EditingTest, CtrlUStartsTheLineAgainOnTheSameScreenLine) {
  SetLine r = parse_set("SHOW JUNK\x15SET BAUD 300\r");
  EXPECT_EQ(r.value, "300");
  EXPECT_EQ(con().screen().row_trimmed(1), "T>SET BAUD 300");
  // The newline and prompt appear once: starting again does not move to a new row.
  EXPECT_EQ(con().plain_text(), "\nT>SET BAUD 300");
}

TEST_F(EditingTest, BackspaceOnAnEmptyLineRingsAndShowsThePromptAgain) {
  parse_set("\bSET BAUD 1\r");
  EXPECT_EQ(con().bells(), 1);
  EXPECT_EQ(con().screen().row_trimmed(1), "T>SET BAUD 1");
  EXPECT_EQ(con().plain_text(), "\nT>SET BAUD 1");
}

// What is rubbed out leaves the screen wherever it stands: a line longer
// than a screen row is edited back over the row's start.
TEST_F(EditingTest, EditingKeysEraseAcrossAWrappedLine) {
  // This is 85 characters, 87 with the prompt. Twenty deletes take the 15 b's, the space and 4
  // a's, which leaves 56 a's.
  const std::string head = "SET BAUD " + std::string(60, 'a') + " " + std::string(15, 'b');
  struct {
    const char* name;
    std::string edit;
    std::string left;  // the line as it must then stand on the screen
  } cases[] = {
      {"backspace", std::string(10, '\b') + "XY", head.substr(0, head.size() - 10) + "XY"},
      {"delete", std::string(20, '\x7f'), head.substr(0, head.size() - 20)},
      {"ctrl-w", "\x17", "SET BAUD " + std::string(60, 'a') + " "},
      {"ctrl-w twice", "\x17\x17", "SET BAUD "},
      {"ctrl-u", "\x15", ""},
  };
  for (const auto& c : cases) {
    TestPlatform p;
    Settings st;
    NoCommandSource src;
    uint8_t intr = 0;
    CommandLine l{p, st, src, intr};
    Comnd cm{l, p};
    p.test_console().type(head + c.edit);
    // No Return was typed, so the screen stays as the edit left it, and the end of input ends the
    // read.
    p.test_console().end_of_input();
    try {
      l.prompt("T>", [&] {
        uint8_t buf[128];
        uint8_t len = 0;
        return cm.text(buf, nullptr, len);
      });
    } catch (const EndOfInput&) {  // the line left empty
    }
    // The text stands on rows 1 and 2 with nothing stale after it.
    const Screen& screen = p.test_console().screen();
    std::string shown = "T>" + c.left;
    // Trailing spaces are cut to match row_trimmed; the prompt's ">" means there is always a
    // character to find.
    shown.erase(shown.find_last_not_of(' ') + 1);
    std::string row1 = shown.substr(0, std::min<size_t>(shown.size(), Screen::kCols));
    std::string row2 = shown.size() > Screen::kCols ? shown.substr(Screen::kCols) : "";
    EXPECT_EQ(screen.row_trimmed(1), row1) << c.name;
    EXPECT_EQ(screen.row_trimmed(2), row2) << c.name;
  }
}

TEST_F(EditingTest, SemicolonStartsAComment) {
  uint16_t v = 0;
  ASSERT_TRUE(parse_line("LOG ; the log\r",
                         [&] { return comnd.keyword(kVerbTable, nullptr, v) && comnd.confirm(); }));
  // The comment is echoed but kept out of the buffer, while the space before it stays.
  EXPECT_EQ(line.text(), "LOG \r");
  EXPECT_NE(out().find("LOG ; the log\r"), std::string::npos) << out();
}

TEST_F(EditingTest, CtrlLClearsTheScreenAndEndsTheLine) {
  con().screen().put(5, 5, Cell{'X', kAttrNormal});
  uint16_t v = 0;
  // The first Control-L comes on an empty line and LOG still parses; the last one takes the place
  // of Return, so confirm succeeds.
  ASSERT_TRUE(parse_line("\x0CLOG\x0C",
                         [&] { return comnd.keyword(kVerbTable, nullptr, v) && comnd.confirm(); }));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(con().screen().cell(5, 5).ch, ' ');
}

TEST_F(EditingTest, CtrlCAbandonsTheField) {
  uint16_t v = 0;
  bool ok = parse_line("SE\x03", [&] { return comnd.keyword(kVerbTable, nullptr, v); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(interrupt, 'C');
  EXPECT_NE(out().find("SE^C"), std::string::npos) << out();
}

TEST_F(EditingTest, ALongLineNeverOverrunsTheBuffer) {
  std::string keys = "SET BAUD " + std::string(200, '7') + "\r";
  SetLine r = parse_set(keys);
  EXPECT_EQ(line.length(), CommandLine::kSize);
  EXPECT_EQ(r.value, std::string(127 - 9, '7'));
  // Beside the nine characters of "SET BAUD " 118 digits fit; each of the other 82 is refused with
  // a bell.
  EXPECT_EQ(con().bells(), 200 - (127 - 9));
}

TEST_F(EditingTest, EditingStillWorksOnAFullLine) {
  std::string keys = "SET BAUD " + std::string(130, '7') + "\b\b12\r";
  SetLine r = parse_set(keys);
  // Twelve digits were refused, so the backspaces remove two of the 118 stored ones, and "12"
  // fills the line again.
  EXPECT_EQ(r.value, std::string(127 - 9 - 2, '7') + "12");
}

TEST_F(EditingTest, AQuestionMarkAsTextNeverTakesThePlaceOfTheLineEnd) {
  // 127 characters leave one place, kept for the end of the line; a "?"
  // typed there that would be text is refused like any character.
  const std::string full(127, 'x');
  // In the second row the refused "?" is not in the line, so the backspace takes the last x and
  // 126 are left, the length of full.substr(1).
  struct {
    std::string typed;
    std::string text;
  } cases[] = {
      {full + "?\r", full},
      {full + "?\b\r", full.substr(1)},
      {full + "??\r", full},
  };
  for (const auto& c : cases) {
    uint8_t buf[128];
    uint8_t len = 0;
    const int bells = con().bells();
    ASSERT_TRUE(parse_line(c.typed, [&] { return comnd.text(buf, nullptr, len); }));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), c.text);
    EXPECT_EQ(line.text(), c.text + "\r");
    EXPECT_GE(con().bells(), bells + 1);
  }
}

TEST_F(EditingTest, EchoOfControlCharacters) {
  uint8_t buf[128];
  uint8_t len = 0;
  ASSERT_TRUE(
      parse_line("a\x01"
                 "b\tc\r",
                 [&] { return comnd.text(buf, nullptr, len); }));
  // Echo and buffer differ: Control-A is echoed as a space but stored unchanged, and a tab is
  // echoed as a tab but stored as a space.
  EXPECT_EQ(out(), "\r\nT>a b\tc\r");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len),
            "a\x01"
            "b c");
}

TEST_F(EditingTest, PromptIsHiddenForTakeSourcesWithoutEcho) {
  struct OneLine : CommandSource {
    std::string text = "LOG\r";
    size_t pos = 0;
    // Turns false once the four characters are taken. next_char does not check for the end, so it
    // may be called only while this is true.
    bool active() const override { return pos < text.size(); }
    uint8_t next_char() override { return static_cast<uint8_t>(text[pos++]); }
  } src;
  CommandLine take_line{platform, settings, src, interrupt};
  Comnd c{take_line, platform};
  uint16_t v = 0;
  ASSERT_TRUE(take_line.prompt("T>", [&] { return c.keyword(kVerbTable, nullptr, v); }));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(out(), "");
}

}  // namespace
}  // namespace tolvar::testing
