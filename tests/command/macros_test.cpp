/*
 * Checks macros at two levels. The first tests call a MacroTable directly and look at the result
 * of each define, the sorted names and the stored bodies. The MacroCommands tests type DEFINE, DO
 * and SHOW MACRO into a Session and search its output, with CONNECT replaced by a marker. The last
 * test runs the built-in macro in an unmodified Session and compares STATUS before and after.
 */
#include <gtest/gtest.h>

#include "pc/key_definitions.h"
#include "tests/support/session.h"

namespace tolvar::testing {
namespace {

std::vector<std::string> names(const MacroTable& m) {
  std::vector<std::string> out;
  for (const Keyword& k : m.names()) out.emplace_back(k.text);
  return out;
}

TEST(Macros, IbmIsBuiltIn) {
  MacroTable m;
  ASSERT_EQ(names(m), std::vector<std::string>{"IBM"});
  std::string_view body = m.body(0);
  // Commands in a body are separated by a carriage return, which is rendered in octal as \15
  // (decimal 13).
  EXPECT_EQ(render_key_text({reinterpret_cast<const uint8_t*>(body.data()), body.size()}),
            "set timer on\\15set parity mark\\15set local-echo on\\15set handshake xon\\15"
            "set flow none\\15");
}

TEST(Macros, NamesAreFoldedAndKeptSorted) {
  MacroTable m;
  EXPECT_EQ(m.define("abc set baud 9600,connect"), MacroTable::DefineResult::kDefined);
  EXPECT_EQ(m.define("AB x"), MacroTable::DefineResult::kDefined);
  EXPECT_EQ(m.define("A"), MacroTable::DefineResult::kDefined);
  // Names sort alphabetically, but bodies keep the order of definition: IBM is 0, then ABC is 1,
  // AB is 2 and A is 3. A comma in the definition is stored as a carriage return, and a name
  // without text gets an empty body.
  EXPECT_EQ(names(m), (std::vector<std::string>{"A", "AB", "ABC", "IBM"}));
  EXPECT_EQ(m.body(1), "set baud 9600\rconnect");
  EXPECT_EQ(m.body(3), "");
  EXPECT_TRUE(m.names().sorted());
}

TEST(Macros, RedefinitionReplacesTheBodyAndCounts) {
  MacroTable m;
  m.define("ibm new body");
  EXPECT_EQ(names(m), std::vector<std::string>{"IBM"});
  // The name stays single but now points at a new body, number 1. The count goes up although no
  // name was added.
  EXPECT_EQ(m.names()[0].value, 1);
  EXPECT_EQ(m.body(1), "new body");
  EXPECT_EQ(m.count(), 1);
}

TEST(Macros, TwentyDefinesThenTooMany) {
  MacroTable m;
  // Only two names are used, so the limit is on definitions, not on distinct names. Redefining X
  // is then refused just like a new name.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(m.define(i % 2 ? "X" : "Y"), MacroTable::DefineResult::kDefined) << i;
  EXPECT_EQ(m.define("X again"), MacroTable::DefineResult::kTooMany);
  EXPECT_EQ(m.define("NEW"), MacroTable::DefineResult::kTooMany);
}

TEST(Macros, RefusalsLeaveTheTableUnchanged) {
  MacroTable m;
  // The figures below are the text length plus two: 95 + 2 + 2 = 99, then 3 + 2 = 5.
  std::string big_name(95, 'N');
  EXPECT_EQ(m.define(big_name + " b"), MacroTable::DefineResult::kDefined);  // 99 of 100
  EXPECT_EQ(m.define("Z b"), MacroTable::DefineResult::kNoRoom);             // 5 of 1 left
  EXPECT_EQ(m.count(), 1);
  MacroTable n;
  EXPECT_EQ(n.define("L " + std::string(98, 'b')), MacroTable::DefineResult::kNoRoom);  // 100 > 99
  // A leading blank means the name is empty, so this is refused before anything is stored.
  EXPECT_EQ(n.define(" body"), MacroTable::DefineResult::kNoName);
  EXPECT_EQ(n.count(), 0);
  EXPECT_EQ(names(n), std::vector<std::string>{"IBM"});
}

class MacroCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A marker in place of CONNECT, which would take the typed keys for the host.
    s.program.set_handler(CommandId::kConnect, [this] {
      if (!s.program.comnd().confirm()) return false;
      s.program.show("\r\nCONNECT ran");
      return true;
    });
  }
  Session s;
};

TEST_F(MacroCommands, DefineDoAndShowMacro) {
  s.run("define abc c,send x\rdefine ab\rdo a\rdo ab\rdo abc\rshow macro\r");
  std::string out = s.output();
  size_t connect = out.find("CONNECT ran");
  size_t send = out.find("SEND is not available");
  ASSERT_NE(connect, std::string::npos) << out;
  EXPECT_LT(connect, send);
  // "a" begins both AB and ABC, so DO cannot choose and rejects it.
  EXPECT_NE(out.find("do a\r\r\n?Invalid command"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n AB = \r\n ABC = c\\15send x\r\n IBM = set timer on\\15"),
            std::string::npos)
      << out;
}

TEST_F(MacroCommands, DoAbbreviatesOverTheMacroNames) {
  s.run("define zz c\rdo z\r");
  EXPECT_NE(s.output().find("CONNECT ran"), std::string::npos) << s.output();
}

TEST_F(MacroCommands, MessagesOfDefineAndDo) {
  std::string typed;
  // The names cycle through a to e, so each is defined four times and the twenty definitions are
  // used up. The next one fails although B exists, and DO ? still lists each name once.
  for (int i = 0; i < 20; ++i)
    typed += std::string("define ") + static_cast<char>('a' + i % 5) + "\r";
  typed += "define b\rdo ?\r";
  s.run(typed);
  std::string out = s.output();
  EXPECT_NE(out.find("define b\r\r\n?Too many macros\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("do ? One of the following:\r\n\tA\tB\tC\tD\tE\tIBM\r\n"), std::string::npos)
      << out;
}

TEST_F(MacroCommands, DefineWithoutANameIsNotConfirmed) {
  // In the second command the extra blank stands where the name should begin, so x is not taken as
  // the name.
  s.run("define\rdefine  x\r");
  EXPECT_NE(s.output().find("define\r\r\n?Not confirmed"), std::string::npos) << s.output();
  EXPECT_NE(s.output().find("define  x\r\r\n?Not confirmed"), std::string::npos) << s.output();
  EXPECT_EQ(s.program.macros().count(), 0);
}

TEST_F(MacroCommands, DoAtFullDepthHasNoRoom) {
  for (int i = 0; i < 5; ++i) {
    // Static storage keeps the bytes valid after the loop body ends, since they are read only
    // during run. The length 7 leaves out the terminating zero.
    static const uint8_t text[] = "do ibm\r";
    s.program.take_stack().push_text(text, 7);
  }
  // All five levels are taken, so the "do ibm" on top has no level left for its macro.
  s.run("");
  EXPECT_NE(s.output().find("\r\n?No room in take stack to expand macro"), std::string::npos);
}

TEST_F(MacroCommands, ShowMacroWithTextIsNotConfirmed) {
  s.run("show macro junk\r");
  EXPECT_NE(s.output().find("show macro junk\r\r\n?Not confirmed"), std::string::npos)
      << s.output();
}

}  // namespace
}  // namespace tolvar::testing

namespace tolvar::testing {
namespace {

TEST(MacroCommandsWithSettings, DoIbmChangesTheFiveSettings) {
  Session s;
  s.run("status\rdo i\rstatus\r");
  std::string out = s.output();
  // The last match starts the second STATUS display, so cutting there separates the settings
  // before DO from those after it.
  size_t second = out.rfind(" HEATH-19 emulation");
  ASSERT_NE(second, std::string::npos) << out;
  std::string before = out.substr(0, second), after = out.substr(second);
  for (const char* changed :
       {"Local echo On", "Parity MARK", "No flow control used", "Handshake used: ^Q", "Timer On"}) {
    // Absence before matters as much as presence after: a default that already matched would prove
    // nothing about the macro.
    EXPECT_EQ(before.find(changed), std::string::npos) << changed;
    EXPECT_NE(after.find(changed), std::string::npos) << changed << "\n" << after;
  }
}

}  // namespace
}  // namespace tolvar::testing
