// CONNECT through the whole program: the terminal loop, keys, escape
// commands, the mode line and the saved screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/connect.h"
#include "terminal/mode_line.h"
#include "tests/support/file_contents.h"
#include "tests/terminal/connect_fixture.h"

namespace tolvar::testing {
namespace {

constexpr char kEsc = ConnectSession::kEsc;
const std::string kEscape(1, kEsc);

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

TEST(ModeLine, TemplateFilledFromTheParameters) {
  struct Case {
    TerminalParams p;
    const char* text;
  } cases[] = {
      {{0, 1, 80, 24, 0x2DC, 29, 8, kParityNone},
       "Esc chr: ^], Port: 1, Speed: 1200, Parity: None, Echo: Rem, Type ^]? for Help"},
      // COM2 before SET BAUD: the unknown index 0FFFh has the low byte FFh.
      {{term_flag::kLocalEcho, 0, 80, 24, 0x2DC, 29, 0xFF, kParityOdd},
       "Esc chr: ^], Port: 2, Speed: Unk , Parity: Odd , Echo: Lcl, Type ^]? for Help"},
      {{0, 1, 80, 24, 0x2DC, '%', 0, kParitySpace},
       "Esc chr:  %, Port: 1, Speed: 45.5, Parity: Spc , Echo: Rem, Type  %? for Help"},
      // The speeds beyond the PC's are shown whole; the fastest fills the line.
      {{0, 1, 80, 24, 0x2DC, 1, 14, kParityMark},
       "Esc chr: ^A, Port: 1, Speed: 19200, Parity: Mark, Echo: Rem, Type ^A? for Help"},
      {{0, 1, 80, 24, 0x2DC, 29, 17, kParityNone},
       "Esc chr: ^], Port: 1, Speed: 115200, Parity: None, Echo: Rem, Type ^]? for Help"},
      {{0, 1, 80, 24, 0x2DC, 29, 30, kParityNone},
       "Esc chr: ^], Port: 1, Speed: 4000000, Parity: None, Echo: Rem, Type ^]? for Help"},
      {{0, 1, 80, 24, 0x2DC, 29, 4, kParityEven},
       "Esc chr: ^], Port: 1, Speed:  135, Parity: Even, Echo: Rem, Type ^]? for Help"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mode_line_text(c.p), c.text);
    EXPECT_LE(mode_line_text(c.p).size(), 80u);
  }
}

TEST(Connect, BannerModeLineHostTextAndTypedKeys) {
  ConnectSession s;
  s.type("connect\r");
  s.host_later("hello from the host\r\n$ ");
  std::string line25_during;
  uint8_t attr_during = 0;
  s.later([&] {
    line25_during = s.row(24);
    attr_during = s.screen().cell(24, 0).attr;
    s.type("ls\r");
  });
  s.type_later(kEscape + "c");
  s.type_later("status\r");
  s.run();
  EXPECT_TRUE(has(s.output(),
                  "\r\n\r\n[Connecting to host, type Control-] C to return to PC]\r\n"
                  "\r\n\r\n"))
      << s.output();
  EXPECT_EQ(line25_during,
            "Esc chr: ^], Port: 1, Speed: 9600, Parity: None, Echo: Rem, Type ^]? for Help");
  EXPECT_EQ(attr_during, kAttrReverse);
  EXPECT_EQ(s.sent(), "ls\r");
  bool shown = false;
  for (int r = 0; r < 24; ++r) shown |= s.row(r) == "hello from the host";
  EXPECT_TRUE(shown);
  // C returned to the prompt and the next command ran.
  EXPECT_TRUE(has(s.output(), " HEATH-19 emulation")) << s.output();
  EXPECT_EQ(s.platform.steps_left(), 0u);
}

TEST(Connect, LineCharactersLoseBit7) {
  ConnectSession s;
  s.type("connect\r");
  s.host_later("\xC1\xE2");  // 'A' and 'b' with bit 7 set
  s.later([&] { EXPECT_EQ(s.row(s.screen().cursor_row()).substr(0, 2), "Ab"); });
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(s.platform.steps_left(), 0u);
}

// One escape command after a CONNECT; what went to the host, the bells and
// whether the connection was still open afterwards.
struct EscapeCase {
  const char* name;
  std::string command;  // typed after the escape character
  std::string sent;     // what reached the host
  int bells;
  bool closed;  // C closed the connection, so the probe after it was a command
  uint8_t parity = kParityNone;
};

class EscapeCommand : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeCommand, Acts) {
  const EscapeCase& c = GetParam();
  ConnectSession s;
  s.program.settings().current_port().parity = c.parity;
  s.type("connect\r");
  s.type_later(kEscape + c.command);
  // "x" is a key for the host while connected, a command line otherwise.
  s.type_later("x");
  s.type_later(kEscape + "c");
  s.run();
  std::string sent = s.sent();
  if (!c.closed) {
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back() & 0x7F, 'x');  // with the parity in force
    sent.pop_back();
  }
  EXPECT_EQ(sent, c.sent);
  EXPECT_EQ(s.bells(), c.bells);
}

const EscapeCase kEscapeCases[] = {
    {"EscapeTwiceSendsItOnce", kEscape, kEscape, 0, false},
    {"SpaceResumes", " ", "", 0, false},
    {"CloseLower", "c", "", 0, true},
    {"CloseUpper", "C", "", 0, true},
    {"CloseControl", "\x03", "", 0, true},
    {"CloseHash", "#", "", 0, true},
    {"ZeroSendsNul", "0", std::string(1, '\0'), 0, false},
    {"ZeroWithOddParitySends80h", "0", "\x80", 0, false, kParityOdd},
    {"ResumeWithoutLogBeeps", "r", "", 1, false},
    {"QuitWhileInactiveBeeps", "q", "", 1, false},
    {"OneActsAsQ", "1", "", 1, false},
    {"TwoActsAsR", "2", "", 1, false},
    {"UnknownBeeps", "x", "", 1, false},
    {"HelpThenSpace", "? ", "", 0, false},
    {"HelpThenClose", "?c", "", 0, true},
    {"BreakResumes", "b", "", 0, false},
    {"HangUpWithoutModemLinesBeeps", "d", "", 1, false},
    {"ModeLineResumes", "m", "", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Connect, EscapeCommand, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, FunctionKeyAsEscapeCommandGivesTwoCommandCharacters) {
  ConnectSession s;
  s.type("connect\r");
  s.type_later(kEscape);
  s.press_later(KeyEvent{0, scan::kF1, 0});  // 00h ("@": beep), then 3Bh ("[": beep)
  s.type_later("x");
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(s.bells(), 2);
  EXPECT_EQ(s.sent(), "x");
}

TEST(Connect, EscapeCharacterThatIsACommandLetterActsAsTheCommand) {
  ConnectSession s;
  s.program.settings().escape = 'c';
  s.type("connect\r");
  s.type_later("cc");  // escape, then "c": closes rather than sending "c"
  s.type_later("status\r");
  s.run();
  EXPECT_EQ(s.sent(), "");
  EXPECT_TRUE(has(s.output(), "[Connecting to host, type c C to return to PC]"));
  EXPECT_TRUE(has(s.output(), " HEATH-19 emulation"));
}

TEST(Connect, BreakGoesToTheLine) {
  ConnectSession s;
  s.type("connect\r");
  s.type_later(kEscape + "b");
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(s.platform.line().breaks(), 1);
}

TEST(Connect, DropsDtrForAMomentAndShowsTheModemLinesInTheStatus) {
  ConnectSession s;
  std::vector<std::pair<bool, Millis>> dtr;
  s.platform.line().give_modem_lines({true, true, true, false, true},
                                     [&](bool up) { dtr.emplace_back(up, s.platform.now()); });
  s.type("connect\r");
  s.type_later(kEscape + "D");
  std::string status;
  s.type_later(kEscape + "s");
  s.later([&] {
    for (int r = 0; r <= 17; ++r) status += s.row(r) + "\n";
    s.type(" ");
  });
  s.type_later(kEscape + "c");
  s.run();
  ASSERT_EQ(dtr.size(), 2u);
  EXPECT_FALSE(dtr[0].first);
  EXPECT_TRUE(dtr[1].first);
  EXPECT_GE(dtr[1].second - dtr[0].second, SerialPort::kHangUpTime);
  EXPECT_TRUE(has(status, "Modem lines: DTR on, RTS on, CTS on, DSR off, CD on")) << status;
  EXPECT_EQ(s.bells(), 0);
}

TEST(Connect, EnterAsCommandTogglesTheModeLineAndItStaysOffForTheNextConnect) {
  ConnectSession s;
  s.type("connect\r");
  std::string during;
  s.type_later(kEscape + "\r");
  s.later([&] { during = s.row(24); });
  s.type_later(kEscape + "c");
  s.type_later("connect\r");
  s.later([&] { during += "|" + s.row(24); });
  s.type_later(kEscape + "m");
  s.later([&] { during += "|" + s.row(24).substr(0, 8); });
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(during, "||Esc chr:");
}

TEST(Connect, StatusShowsAtTheTopUntilASpace) {
  ConnectSession s;
  s.type("connect\r");
  s.host_later("\033EABC");
  std::string top, line25;
  s.type_later(kEscape + "3");  // "3" folds onto S
  s.later([&] {
    top = s.row(0) + s.row(1);
    line25 = s.row(24);
    s.type("xy ");  // only the space ends it
  });
  std::string after;
  s.later([&] { after = s.row(0); });
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_TRUE(has(top, "HEATH-19 emulation")) << top;
  EXPECT_EQ(s.screen().cell(1, 0).attr, kAttrNormal);  // put back as the host left it
  EXPECT_EQ(line25, "Type space to continue");
  EXPECT_EQ(after.substr(0, 3), "ABC");
  EXPECT_EQ(s.sent(), "");  // the keys read by the status went nowhere
}

TEST(Connect, HelpShowsInReverseVideoWithCommandPrompt) {
  ConnectSession s;
  s.type("connect\r");
  std::string line25;
  std::vector<std::string> top;
  s.type_later(kEscape + "?");
  s.later([&] {
    for (int r = 0; r <= 12; ++r) top.push_back(s.row(r));
    line25 = s.row(24);
    EXPECT_EQ(s.screen().cell(10, 70).attr, kAttrReverse);
    s.type(" ");
  });
  s.type_later(kEscape + "c");
  s.run();
  ASSERT_EQ(top.size(), 13u);
  EXPECT_EQ(top[0], "");
  EXPECT_EQ(top[1], " ?  This message");
  EXPECT_EQ(top[5], " D  Drop DTR for a moment (hang up)");
  EXPECT_EQ(top[9], " 0  Send a null");
  EXPECT_EQ(top[10], " P  Toggle printer echo");
  EXPECT_EQ(top[11], " Typing the escape character will send it to the host");
  EXPECT_EQ(line25, "Command>");
}

struct KeyCase {
  const char* name;
  KeyEvent key;
  std::string sent;
};

class ConnectKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConnectKey, SendsWhatItShould) {
  ConnectSession s;
  // F2 is defined empty, Left is defined, Alt-X (scan 2Dh) sends a string.
  s.program.keys().define_key(0x3C, "");
  s.type("set key scan 75\rleft!\rset key scan 2093\rATDT\\15\rconnect\r");
  s.press_later(GetParam().key);
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(s.sent(), GetParam().sent);
}

const KeyCase kKeys[] = {
    {"Letter", key_of_ascii('a'), "a"},
    {"EmptyDefinitionSendsNothing", {0, 0x3C, 0}, ""},
    {"UndefinedF1SendsOneNul", {0, scan::kF1, 0}, std::string(1, '\0')},
    {"UpArrow", {0, scan::kUp, 0}, "\033A"},
    {"DownArrow", {0, scan::kDown, 0}, "\033B"},
    {"RightArrow", {0, scan::kRight, 0}, "\033C"},
    {"DefinedLeftArrowSendsTheDefinition", {0, scan::kLeft, 0}, "left!"},
    {"SetKeyDefinition", {0, 0x2D, kAltBit}, "ATDT\r"},
    {"BackspaceSendsDel", {0x08, scan::kBackspace, 0}, "\x7F"},
    {"CtrlBackspaceSendsItsOwnCharacter", {0x7F, scan::kBackspace, kCtrlBit}, "\x7F"},
    {"TypedNulIsCtrl2NotBreak", key_of_ascii(0), std::string(1, '\0')},
    {"PagingKeysSendNothing", {0, scan::kPgDn, 0}, ""},
};

INSTANTIATE_TEST_SUITE_P(Connect, ConnectKey, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, KeypadPlusTogglesTheModeLineEvenWhenDefined) {
  ConnectSession s;
  s.type("set key scan 78\rplus\rconnect\r");
  std::string rows;
  s.press_later(KeyEvent{'+', scan::kKeypadPlus, 0});
  s.later([&] { rows = "[" + s.row(24) + "]"; });
  s.press_later(KeyEvent{'+', scan::kKeypadPlus, 0});
  s.later([&] { rows += "[" + s.row(24).substr(0, 8) + "]"; });
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(rows, "[][Esc chr:]");
  EXPECT_EQ(s.sent(), "");
}

TEST(Connect, LocalEchoShowsTypedCharacters) {
  ConnectSession s;
  s.program.settings().current_port().local_echo = true;
  s.type("connect\r");
  s.type_later("hi");
  std::string row;
  s.later([&] { row = s.row(s.screen().cursor_row()); });
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(row.substr(0, 2), "hi");
  EXPECT_EQ(s.sent(), "hi");
}

TEST(Connect, IdentifyIsAnswered) {
  ConnectSession s;
  s.type("connect\r");
  s.host_later("\033Z");
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(s.sent(), "\033/K");
}

TEST(Connect, SecondConnectShowsTheScreenAsTheFirstLeftIt) {
  ConnectSession s;
  s.type("connect\r");
  s.host_later("\033E\033Y%*first screen\033Y(&");  // text on row 5, cursor at (8, 6)
  std::vector<std::string> first;
  s.later([&] {
    for (int r = 0; r < 24; ++r) first.push_back(s.row(r));
    s.type(kEscape + "c");
  });
  s.type_later("status\rshow key\rx");  // other commands write over the screen
  s.type_later("connect\r");
  std::vector<std::string> second;
  int row = -1, col = -1;
  s.later([&] {
    for (int r = 0; r < 24; ++r) second.push_back(s.row(r));
    row = s.screen().cursor_row();
    col = s.screen().cursor_col();
  });
  s.type_later(kEscape + "c");
  s.run();
  ASSERT_EQ(first.size(), 24u);
  EXPECT_EQ(first[5], "          first screen");
  EXPECT_EQ(second, first);
  EXPECT_EQ(row, 8);
  EXPECT_EQ(col, 6);
}

TEST(Connect, ConnectOnTheOtherPortStartsAfreshTheSamePortGoesOn) {
  ConnectSession s;
  MemoryLine& com2 = s.platform.memory_line("/dev/ttyS1");
  s.type("connect\r");
  s.host_later("\033p");  // reverse video on, and it stays on while the port stays
  s.type_later(kEscape + "c");
  s.type_later("connect\r");
  s.host_later("R");
  s.type_later(kEscape + "c");
  s.type_later("set port 2\rconnect\r");
  s.later([&] { com2.host_send("N"); });
  s.type_later(kEscape + "c");
  s.run();
  auto attr_of = [&](char ch) {
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 80; ++c)
        if (s.screen().cell(r, c).ch == ch) return s.screen().cell(r, c).attr;
    return uint8_t{0};
  };
  EXPECT_EQ(attr_of('R'), kAttrReverse);
  EXPECT_EQ(attr_of('N'), kAttrNormal);
}

TEST(Connect, PagingKeysRollBackAndForward) {
  ConnectSession s;
  s.type("connect\r");
  std::string host = "\033E";
  for (int i = 0; i < 30; ++i) host += "line " + std::to_string(i) + "\r\n";
  s.host_later(host);
  std::string top;
  s.press_later(KeyEvent{0, scan::kPgDn, 0});
  s.later([&] { top = s.row(0); });
  s.press_later(KeyEvent{0, scan::kPgUp, 0});
  s.later([&] { top += "|" + s.row(0); });
  s.press_later(KeyEvent{0, TerminalCommands::kCtrlPgUp, kCtrlBit});  // nothing newer: beep
  s.type_later(kEscape + "c");
  s.run();
  // 31 rows were written (the last one empty), so 7 scrolled off: PgDn
  // brings all of them back, line 0 on top; PgUp goes forward again.
  EXPECT_EQ(top, "line 0|line 7");
  EXPECT_EQ(s.bells(), 1);
}

TEST(Connect, LostLineEndsTheConnectionWithAMessageAndTheProgramGoesOn) {
  ConnectSession s;
  s.type("connect\r");
  s.host_later("last words\r\n");
  s.later([&] { s.platform.line().vanish("was lost: the host program ended"); });
  // What the host sent last is still on the screen at the prompt.
  bool shown = false;
  s.later([&] {
    for (int r = 0; r < 25; ++r) shown |= has(s.row(r), "last words");
  });
  s.type_later("status\r");
  s.run();
  const std::string out = s.output();
  EXPECT_TRUE(has(out, "?COM1 line /dev/ttyS0 was lost: the host program ended")) << out;
  EXPECT_TRUE(has(out, " HEATH-19 emulation")) << out;
  EXPECT_TRUE(shown);
}

// An adapter unplugged and plugged in again: the mode line says
// "Disconnected" meanwhile, the line is opened again by its path, and what
// the host sends then is shown in the same session.
TEST(Connect, AnUnpluggedDeviceIsOpenedAgainAndTheSessionGoesOn) {
  ConnectSession s;
  MemoryLine& line = s.platform.line();
  line.set_may_return(true);
  s.type("connect\r");
  s.host_later("before ");
  s.later([&] {
    line.vanish("was lost: Input/output error");
    line.refuse_open("cannot be opened: No such file or directory", 2);
  });
  std::string away, screen_after, line25_after;
  int looks = 0;
  s.later([&] {
    away = s.row(24);
    line.host_send("after");
  });
  // Time goes by until the host's text is on the screen.
  std::function<void()> until_shown = [&] {
    std::string rows;
    for (int r = 0; r < 24; ++r) rows += s.row(r) + "\n";
    if (!has(rows, "after") && ++looks < 40) {
      s.platform.advance(250);
      s.later(until_shown);
      return;
    }
    screen_after = rows;
    line25_after = s.row(24);
    s.type(kEscape + "c");
  };
  s.later(until_shown);
  s.run();
  EXPECT_EQ(away, "Disconnected, Port: 1, waiting for the line to come back, Type ^]C to return");
  EXPECT_EQ(line.opens(), 2);
  EXPECT_TRUE(has(s.output(), "?COM1 line /dev/ttyS0 was lost: Input/output error"));
  EXPECT_FALSE(has(s.output(), "cannot be opened")) << "the tries are quiet";
  EXPECT_TRUE(has(screen_after, "before")) << screen_after;
  EXPECT_TRUE(has(screen_after, "after")) << screen_after;
  EXPECT_EQ(line25_after.substr(0, 8), "Esc chr:");
}

TEST(Connect, LostLineMessageOnTheLastRowIsNotLeftInTheModeLine) {
  ConnectSession s;
  s.type("connect\r");
  s.host_later("\033Y7 bottom row");  // row 23
  s.later([&] { s.platform.line().vanish("was lost: the host program ended"); });
  s.run();
  // The message went where the mode line was; nothing of the mode line is left.
  std::string all;
  for (int r = 0; r < 25; ++r) all += s.row(r) + "\n";
  EXPECT_TRUE(has(all, "?COM1 line /dev/ttyS0 was lost: the host program ended\n")) << all;
  EXPECT_FALSE(has(all, "for Help")) << all;
  for (int r = 0; r < 25; ++r)
    if (has(s.row(r), "was lost")) {
      EXPECT_EQ(s.screen().cell(r, 0).attr, kAttrNormal);
    }
}

TEST(Connect, LineThatCannotBeOpenedEndsTheCommandCleanly) {
  ConnectSession s;
  s.platform.line().refuse_open("cannot be opened: No such file or directory");
  s.type("connect\rstatus\r");
  s.run();
  EXPECT_TRUE(has(s.output(), "?COM1 line /dev/ttyS0 cannot be opened: No such file or directory"));
  EXPECT_FALSE(has(s.output(), "?Not confirmed"));
  EXPECT_TRUE(has(s.output(), " HEATH-19 emulation"));
}

TEST(Connect, InterruptFromOutsideEndsTheConnection) {
  ConnectSession s;
  s.type("connect\r");
  s.later([&] { s.platform.send_break(); });
  s.type_later("status\r");
  s.run();
  EXPECT_TRUE(has(s.output(), " HEATH-19 emulation"));
  EXPECT_EQ(s.sent(), "");
}

TEST(Connect, EndOfInputEndsTheConnectionOnceTheLineIsQuiet) {
  ConnectSession s;
  s.type("connect\rls\r");
  // The host answers after the keys are gone; the answer is still shown.
  s.later([&] {
    s.platform.advance(TerminalCommands::kQuietAfterInput / 2);
    s.platform.line().host_send("listing\r\n");
  });
  s.run();
  EXPECT_EQ(s.sent(), "ls\r");
  bool shown = false;
  for (int r = 0; r < 24; ++r) shown |= s.row(r) == "listing";
  EXPECT_TRUE(shown);
}

// A host that leaves reverse video on (the screen cleared in it, too):
// the prompt after the connection is written in normal video.
TEST(Connect, ThePromptAfterAConnectionStartsInNormalVideo) {
  ConnectSession s;
  s.type("connect\r");
  s.host_later("\033p\033E\033Y%!inverse");
  s.type_later(kEscape + "c");
  int row = -1;
  s.later([&] { row = s.screen().cursor_row(); });
  s.run();
  ASSERT_GE(row, 0);
  const Screen& screen = s.screen();
  EXPECT_EQ(screen.cell(5, 1).attr, kAttrReverse);  // the host's text keeps its look
  for (int c = 0; c < Screen::kCols; ++c)
    EXPECT_EQ(screen.cell(row, c).attr, kAttrNormal) << c << ": " << s.row(row);
}

// On a terminal of 24 lines the first CONNECT starts without the mode
// line; once asked for, it stays for the next CONNECT as the flag does.
TEST(Connect, ATerminalOf24LinesStartsWithoutTheModeLine) {
  ConnectSession s;
  s.screen().set_shown_rows(24);
  s.type("connect\r");
  std::vector<std::string> line25;
  s.later([&] { line25.push_back(s.row(24)); });
  s.type_later(kEscape + "m");
  s.later([&] { line25.push_back(s.row(24)); });
  s.type_later(kEscape + "c");
  s.type_later("connect\r");
  s.later([&] { line25.push_back(s.row(24)); });
  s.type_later(kEscape + "c");
  s.run();
  ASSERT_EQ(line25.size(), 3u);
  EXPECT_EQ(line25[0], "");
  EXPECT_EQ(line25[1].substr(0, 12), "Esc chr: ^],");
  EXPECT_EQ(line25[2].substr(0, 12), "Esc chr: ^],");
}

// Which screen row each line of a terminal of 24 shows.
TEST(Screen, ATerminalOf24LinesShowsTheRowsThatMatter) {
  Screen s;
  s.set_shown_rows(24);
  s.set_cursor(5, 0);
  EXPECT_EQ(s.row_shown_at(0), 0);
  EXPECT_EQ(s.row_shown_at(23), 23);  // row 24 blank: rows 0-23
  draw_line25(s, "mode line");
  EXPECT_EQ(s.row_shown_at(22), 22);
  EXPECT_EQ(s.row_shown_at(23), 24);  // row 24 over the last line
  s.set_cursor(24, 0);
  EXPECT_EQ(s.row_shown_at(0), 0);  // row 23 blank: it is the one left out
  EXPECT_EQ(s.row_shown_at(23), 24);
  s.put(23, 0, Cell{'x', kAttrNormal});
  EXPECT_EQ(s.row_shown_at(0), 1);  // the prompt at the bottom: rows 1-24
  EXPECT_EQ(s.row_shown_at(23), 24);
  s.set_last_row_apart(true);  // CONNECT's question on the last row
  EXPECT_EQ(s.row_shown_at(0), 0);
  EXPECT_EQ(s.row_shown_at(23), 24);
  s.set_last_row_apart(false);
  s.set_cursor(5, 0);
  EXPECT_EQ(s.row_shown_at(0), 0);  // the mode line over the last host line
  EXPECT_EQ(s.row_shown_at(22), 22);
  EXPECT_EQ(s.row_shown_at(23), 24);
  s.set_shown_rows(30);
  EXPECT_EQ(s.shown_rows(), 25);
  EXPECT_EQ(s.row_shown_at(0), 0);
}

// With the emulator off, a console that can gets the host's bytes as they
// are, bit 7 too on a line without parity (UTF-8); the log gets every byte;
// the screen the emulator keeps is left alone; the cursor keys are ANSI's.
TEST(Connect, WithoutTheEmulatorTheHostsBytesPassThroughAsTheyAre) {
  for (uint8_t parity : {kParityNone, kParityEven}) {
    ConnectSession s;
    s.platform.test_console().allow_pass_through();
    s.program.settings().heath19 = false;
    s.program.settings().current_port().parity = parity;
    s.type("log s.log\rconnect\r");
    const std::string host = "\033[1;31mred\033[0m caf\xc3\xa9\r\n";
    s.host_later(host);
    bool passing = false;
    s.later([&] { passing = s.platform.test_console().passing(); });
    s.press_later(KeyEvent{0, scan::kUp, 0});
    s.type_later(kEscape + "c");
    s.type_later("close\r");
    s.run();
    std::string want = host;
    if (parity != kParityNone)
      for (char& c : want) c &= 0x7F;
    EXPECT_TRUE(passing);
    EXPECT_FALSE(s.platform.test_console().passing()) << "given back at the escape";
    EXPECT_EQ(s.platform.test_console().passed(), want);
    EXPECT_EQ(s.output().find("red"), std::string::npos);
    EXPECT_EQ(read_file(s.platform.drive_c() + "/S.LOG"), want + "\x1A");
    std::string sent = s.sent();
    for (char& c : sent) c &= 0x7F;
    EXPECT_EQ(sent, "\033[A");
  }
}

}  // namespace
}  // namespace tolvar::testing
