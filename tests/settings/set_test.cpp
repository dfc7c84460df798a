// SET, STATUS and SHOW through the whole program on the test platform.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings/status_text.h"
#include "tests/support/session.h"

namespace tolvar::testing {
namespace {

// The STATUS sample: every default, the speed not recognised, drive C.
const char* const kDefaultStatus[] = {
    " HEATH-19 emulation On                   Local echo Off",
    " Baud rate is unknown                    Parity NONE",
    " Escape character: ^]                    Session logging Off",
    " Flow control: XON/XOFF                  Handshake used: none",
    " File destination: DISK                  Default disk: C:",
    " Warning On                              Ring bell after transfer",
    " Discard incomplete file                 EOF mode: NOCTRL-Z",
    " Send cntrl char prefix: #               Receive cntrl char prefix: #",
    " Receive start-of-packet char: ^A        Send start-of-packet char: ^A",
    " Receive timeout (seconds): 13           Send timeout (seconds): 8",
    " Receive packet size: 94                 Send packet size: 80",
    " # of send pad chars: 0                  # of receive pad chars: 0",
    " Timer Off                               8-bit quoting done only on request",
    " End-of-line character: ^M               Block check used: 1-CHARACTER-CHECKSUM",
    " Communications port: 1                  Debug mode Off",
    " File names: CONVERTED (8.3)",
    " Modem lines: none",
};

// STATUS then tells the transfer extension's settings and the last exchange.
const std::string kDefaultExtensionStatus =
    "Transfer extension: On (long packets up to 4096, clean 8-bit line)\r\n"
    " Last exchange agreed: no exchange yet\r\n ";

// Each line ends in CRLF and the text closes with one lone space, so a comparison with the result
// also catches blanks lost or added at the very end.
std::string default_status_text() {
  std::string text;
  for (const char* line : kDefaultStatus) text += std::string(line) + "\r\n";
  return text + " ";
}

// The text after the last "status" command's echo, up to the next prompt.
std::string last_status(const std::string& out) {
  // rfind picks the last STATUS of a session that ran several. The doubled \r is the echo of the
  // typed return, followed by the CRLF that opens the answer.
  size_t at = out.rfind("Tolvar-MS>status\r\r\n");
  if (at == std::string::npos) return "<no status>";
  // 19 is the length of the text searched for: 10 for the prompt, 6 for the command and 3 for
  // \r\r\n. The two have to change together.
  at += 19;
  // When no prompt follows, find gives npos and the count is huge, so substr takes the rest of the
  // output.
  return out.substr(at, out.find("\r\nTolvar-MS>", at) - at);
}

bool has(const std::string& out, const std::string& part) {
  return out.find(part) != std::string::npos;
}

// The whole text is compared, first straight from the builder with default Settings, then as the
// running program prints it. Any change to wording, column width or a default therefore needs the
// same change in the sample above.
TEST(Status, DefaultsGiveTheSampleCharacterForCharacter) {
  Settings s;
  EXPECT_EQ(build_status_text(s, std::nullopt), default_status_text());

  Session session;
  // The speed has to be on the line before run, because start-up reads it from there. A MemoryLine
  // left alone stands at 9600 and would show as a known rate.
  session.platform.memory_line("/dev/ttyS0").preset_speed(250000);  // not in the table
  session.run("status\r");
  EXPECT_EQ(last_status(session.output()), default_status_text() + kDefaultExtensionStatus);
  EXPECT_TRUE(has(session.output(), "Type ? for help\r\n\r\n?Warning: Unrecognized baud rate"));
}

// No speed is set here: 9600 is what a MemoryLine starts with, so STATUS is showing what start-up
// read from the line.
TEST(Status, ShowsTheSpeedFoundAtStartUpAndRejectsExtraText) {
  Session s;
  s.run("status\rstatus now\r");
  EXPECT_TRUE(has(s.output(), "\r\n Baud rate is 9600 "));
  EXPECT_TRUE(has(s.output(), "status now\r\r\n?Not confirmed"));
}

// The fields are written directly, past SET and its checks. A value with no entry must give a
// placeholder: parity 9 prints ?Unrecognized value, speed index 31 prints unknown, and drive 0
// prints a question mark because A counts as 1.
TEST(Status, EntriesThatNoLegalSettingMakeStillRenderSafely) {
  Settings s;
  s.current_port().parity = 9;
  s.current_port().baud_index = 31;
  // A printable escape character is shown as it is, while a control character such as 29 gets the
  // caret form ^].
  s.escape = '$';
  s.default_disk = 0;
  std::string text = build_status_text(s, std::nullopt);
  EXPECT_TRUE(has(text, "Parity ?Unrecognized value"));
  EXPECT_TRUE(has(text, " Baud rate is unknown "));
  EXPECT_TRUE(has(text, " Escape character: $ "));
  EXPECT_TRUE(has(text, "Default disk: ?:"));
}

// One decimal-number parameter typed, what it stores and what it says.
struct NumberCase {
  const char* typed;
  // Reads back the one setting the row is about. Returning int lets fields of different widths
  // share a table.
  std::function<int(const Settings&)> field;
  int expected;
  const char* message;  // "" for none
};

// Each row types one command and checks both the stored value and the exact answer. A refused row
// expects the start-up value, for example 13 for END-OF-LINE or 80 for the send packet length,
// which shows that a bad number is neither stored nor clamped. Several rows sit on the edge of a
// range, such as 19 and 20 for a packet length. The twenty-digit number does not fit in 64 bits
// and must be refused, not wrapped round into a legal value.
TEST(SetNumber, RangesMessagesAndRestart) {
  auto eol = [](const Settings& s) { return s.end_of_line; };
  auto send_len = [](const Settings& s) { return s.send.packet_length; };
  auto send_pad = [](const Settings& s) { return s.send.padchar; };
  auto recv_quote = [](const Settings& s) { return s.receive.quote; };
  auto send_quote = [](const Settings& s) { return s.send.quote; };
  // Only prefixes from 63 to 95 get this long text. The row for 32 expects the short form, and
  // since the check below wants a prompt right after the message, the two cannot be mistaken for
  // each other.
  const char* kQuoteRefused =
      "Illegal control character prefix: 63 to 95 stand for control characters in packets; use "
      "33 to 62 or 96 to 126";
  auto recv_timeout = [](const Settings& s) { return s.receive.timeout; };
  auto recv_som = [](const Settings& s) { return s.receive.start_of_packet; };
  auto send_padding = [](const Settings& s) { return s.send.padding; };
  const NumberCase cases[] = {
      {"set end-of-line 13\r", eol, 13, ""},
      {"set end-of-line 0\r", eol, 0, ""},
      {"set end-of-line 32\r", eol, 13, "Illegal end-of-line character"},
      {"set end-of-line 300\r", eol, 13, "Illegal end-of-line character"},
      {"set end-of-line 99999999999999999999\r", eol, 13, "Illegal end-of-line character"},
      {"set end-of-line 13 \r", eol, 13, "?Not confirmed"},
      {"set end-of-line 1x\r", eol, 13, "?Not confirmed"},
      {"set end-of-line \r", eol, 13, "?Not confirmed"},
      {"set send packet-length 19\r", send_len, 80, "Illegal packet length"},
      {"set send packet-length 20\r", send_len, 20, ""},
      {"set send packet-length 94\r", send_len, 94, ""},
      {"set send padchar 127\r", send_pad, 127, ""},
      {"set send padchar 31\r", send_pad, 31, ""},
      {"set send padchar 65\r", send_pad, 0, "Illegal pad character"},
      {"set send padchar 128\r", send_pad, 0, "Illegal pad character"},
      {"set receive quote 126\r", recv_quote, 126, ""},
      {"set receive quote 32\r", recv_quote, '#', "Illegal control character prefix"},
      // A prefix that is the encoded form of a control character is refused.
      {"set receive quote 62\r", recv_quote, 62, ""},
      {"set receive quote 96\r", recv_quote, 96, ""},
      {"set send quote 63\r", send_quote, '#', kQuoteRefused},
      {"set send quote 77\r", send_quote, '#', kQuoteRefused},
      {"set receive quote 95\r", recv_quote, '#', kQuoteRefused},
      {"set receive timeout 95\r", recv_timeout, 13, "Illegal timeout value"},
      {"set receive timeout 0\r", recv_timeout, 0, ""},
      {"set receive start-of-packet 2\r", recv_som, 2, ""},
      {"set receive start-of-packet 32\r", recv_som, 1, "Illegal start-of-packet character"},
      {"set send padding 99\r", send_padding, 99, ""},
      {"set send padding 100\r", send_padding, 0, "Illegal number of pad characters"},
  };
  for (const NumberCase& c : cases) {
    // A new session for each row keeps one row's stored value out of the next. PADCHAR 31 is
    // accepted, for instance, and the following row with 65 expects 0 again.
    Session s;
    s.run(c.typed);
    const std::string& out = s.output();
    EXPECT_EQ(c.field(s.program.settings()), c.expected) << c.typed;
    if (*c.message == '\0') {
      // The typed text ends in \r, so echo, CRLF and prompt must be adjacent; a single stray
      // character from an accepted command breaks the match.
      EXPECT_TRUE(has(out, std::string(c.typed) + "\r\nTolvar-MS>")) << c.typed << out;
    } else {
      // The message, then a new prompt at once: nothing from the loop.
      EXPECT_TRUE(has(out, std::string("\r\n") + c.message + "\r\nTolvar-MS>")) << c.typed << out;
      // Rows whose own message is ?Not confirmed are exempt. For the others the range message must
      // be the only complaint.
      if (std::string(c.message) != "?Not confirmed") {
        EXPECT_FALSE(has(out, "Not confirmed")) << c.typed;
      }
    }
  }
  Session s;
  s.run("set send padchar 65\r");
  EXPECT_FALSE(has(s.output(), "Not confirmed")) << "PADCHAR 65 ends the command normally";
}

// The question mark is acted on as soon as it is typed, with no return. Help appears, the prompt
// and the line so far are shown again, and the mark itself does not join the text. The 10 and the
// return that follow finish the same command, so 10 is stored.
TEST(SetNumber, QuestionMarkShowsTheRangeAndTypingGoesOn) {
  Session s;
  s.run("set end-of-line ?10\r");
  EXPECT_TRUE(
      has(s.output(),
          "set end-of-line ?\r\nDecimal number between 0 and 31\r\nTolvar-MS>set end-of-line "))
      << s.output();
  EXPECT_EQ(s.program.settings().end_of_line, 10);

  Session p;
  // PADCHAR has one legal value outside the control characters, 127, and its help must name it.
  p.run("set send padchar ?\x15");  // Ctrl-U abandons the line
  EXPECT_TRUE(has(p.output(), "?\r\nDecimal number between 0 and 31 or 127\r\n"));
}

// The expected text runs from the typed question mark to the redrawn prompt, so a keyword added,
// dropped or moved fails the test. A new SET parameter needs its entry here at the same place.
// Ctrl-U then throws away the half-typed SET.
TEST(Set, ParameterHelpIsTheExactList) {
  Session s;
  s.run("set ?\x15");
  EXPECT_TRUE(has(s.output(),
                  "set ?\r\nBAUD rate\r\nBELL\r\nBLOCK-CHECK-TYPE\r\nCLEAN-8-BIT line\r\nDEBUG"
                  "\r\nDEFAULT-DISK"
                  "\r\nDESTINATION\r\nEND-OF-LINE character\r\nEOF CTRL-Z or NOCTRL-Z"
                  "\r\nESCAPE character change\r\nFILE-NAMES CONVERTED (8.3) or "
                  "LINUX\r\nFLOW-CONTROL\r\nHANDSHAKE\r\nHEATH-19"
                  "\r\nINCOMPLETE file\r\nKEY\r\nLOCAL-ECHO echoing (half-duplex)"
                  "\r\nLONG-PACKETS length\r\nPARITY type"
                  "\r\nPORT for communication\r\nPROMPT\r\nRECEIVE parameter\r\nREMOTE on/off"
                  "\r\nSEND parameter\r\nTAKE-ECHO\r\nTIMER\r\nTRANSFER-EXTENSION\r\nWARNING"
                  "\r\nTolvar-MS>set "))
      << s.output();
}

// BELL is on by default, so its first row turns it off; a command that did nothing would fail. The
// later BELL rows expect 1 for different reasons: ON is stored in spite of the text after it,
// while MAYBE stores nothing and leaves the default. LONG-PACKETS takes 0 although it lies below
// the lower limit of 100.
TEST(Set, OnOffAndKeywordParametersStoreTheirValue) {
  struct Case {
    const char* typed;
    std::function<int(const Settings&)> field;
    int expected;
  };
  const Case cases[] = {
      {"set bell off\r", [](const Settings& s) { return s.bell; }, 0},
      {"set debug on\r", [](const Settings& s) { return s.debug; }, 1},
      {"set heath19-emulation off\r", [](const Settings& s) { return s.heath19; }, 0},
      {"set remote on\r", [](const Settings& s) { return s.remote; }, 1},
      {"set take-echo on\r", [](const Settings& s) { return s.take_echo; }, 1},
      {"set timer on\r", [](const Settings& s) { return s.timer; }, 1},
      {"set warning off\r", [](const Settings& s) { return s.warning; }, 0},
      {"set destination printer\r", [](const Settings& s) { return s.destination_disk; }, 0},
      {"set eof ctrl-z\r", [](const Settings& s) { return s.eof_ctrl_z; }, 1},
      {"set incomplete keep\r", [](const Settings& s) { return s.incomplete_discard; }, 0},
      {"set bell on xyz\r", [](const Settings& s) { return s.bell; }, 1},
      {"set bell maybe\r", [](const Settings& s) { return s.bell; }, 1},
      {"set transfer-extension off\r", [](const Settings& s) { return s.extension.on; }, 0},
      {"set clean-8-bit off\r", [](const Settings& s) { return s.extension.clean_8bit; }, 0},
      {"set long-packets 2000\r", [](const Settings& s) { return s.extension.long_packets; },
       2000},
      {"set long-packets 0\r", [](const Settings& s) { return s.extension.long_packets; }, 0},
      // Below 100 and above 8192 are refused; the value stays.
      {"set long-packets 99\r", [](const Settings& s) { return s.extension.long_packets; },
       4096},
      {"set long-packets 8193\r", [](const Settings& s) { return s.extension.long_packets; },
       4096},
  };
  for (const Case& c : cases) {
    Session s;
    s.run(c.typed);
    EXPECT_EQ(c.field(s.program.settings()), c.expected) << c.typed;
  }
}

// The second command has no return, since its question mark is answered at once. The help names 0
// apart from the range because 0 is accepted while 50 is not.
TEST(Set, LongPacketsOutOfRangeSaysSo) {
  Session s;
  s.run("set long-packets 50\rset long-packets ?");
  EXPECT_TRUE(has(s.output(), "set long-packets 50\r\r\nIllegal long packet length")) << s.output();
  EXPECT_TRUE(has(s.output(), "0 or a decimal number between 100 and 8192")) << s.output();
}

// The two mistakes get different answers. After a known value the rest of the line is dropped
// without a word, while an unknown value gives ?Invalid command. Neither may give the ?Not
// confirmed that a number followed by extra text gets.
TEST(Set, ExtraTextAfterAValueIsSilentAndAnUnknownValueIsReported) {
  Session s;
  s.run("set bell on xyz\rset bell maybe\r");
  EXPECT_TRUE(has(s.output(), "set bell on xyz\r\r\nTolvar-MS>")) << s.output();
  EXPECT_TRUE(has(s.output(), "set bell maybe\r\r\n?Invalid command\r\nTolvar-MS>")) << s.output();
  EXPECT_FALSE(has(s.output(), "Not confirmed"));
}

// XON/XOFF and the handshake exclude each other: no row ends with both on. LOCAL-ECHO ON switches
// from the first to the second, and OFF switches back. HANDSHAKE NONE turns XON/XOFF on even after
// FLOW-CONTROL NONE, so the order of the two commands matters. FLOW-CONTROL NONE leaves a
// handshake chosen earlier in force, as the ESC row shows, while FLOW-CONTROL XON/XOFF ends it.
TEST(Set, LocalEchoFlowControlAndHandshakeInterplay) {
  struct Case {
    const char* typed;
    const char* flow_entry;
    const char* handshake_entry;
    // flow stands for XON/XOFF alone. With RTS/CTS it is false although STATUS names a flow
    // control, because that choice has its own field, rts_cts.
    bool echo, flow, handshake;
    // The character outlives its switch. After HANDSHAKE BELL and FLOW-CONTROL XON/XOFF the
    // handshake is off but 0x07 is still stored, and LOCAL-ECHO ON after HANDSHAKE CR uses the
    // stored 0x0D.
    uint8_t handshake_char;
    // XON and XOFF packed as two bytes, 0x11 and 0x13, or 0 for none. FLOW-CONTROL NONE and
    // RTS/CTS clear it, and a later FLOW-CONTROL XON/XOFF fills it again. HANDSHAKE NONE does not,
    // so that row expects flow on with 0 here.
    uint16_t flow_chars;
  };
  const Case cases[] = {
      {"set local-echo on\r", "No flow control used", "Handshake used: ^Q", true, false, true, 0x11,
       0x1113},
      {"set local-echo on\rset local-echo off\r", "Flow control: XON/XOFF", "Handshake used: none",
       false, true, false, 0x11, 0x1113},
      {"set handshake xon\r", "No flow control used", "Handshake used: ^Q", false, false, true,
       0x11, 0x1113},
      {"set handshake cr\rset local-echo on\r", "No flow control used", "Handshake used: ^M", true,
       false, true, 0x0D, 0x1113},
      {"set flow-control none\r", "No flow control used", "Handshake used: none", false, false,
       false, 0x11, 0},
      {"set flow-control none\rset handshake none\r", "Flow control: XON/XOFF",
       "Handshake used: none", false, true, false, 0x11, 0},
      {"set handshake bell\rset flow-control xon/xoff\r", "Flow control: XON/XOFF",
       "Handshake used: none", false, true, false, 0x07, 0x1113},
      {"set handshake esc\rset flow-control none\r", "No flow control used", "Handshake used: ^[",
       false, false, true, 0x1B, 0},
      {"set flow-control rts/cts\r", "Flow control: RTS/CTS", "Handshake used: none", false, false,
       false, 0x11, 0},
      {"set flow-control rts/cts\rset flow-control xon/xoff\r", "Flow control: XON/XOFF",
       "Handshake used: none", false, true, false, 0x11, 0x1113},
  };
  for (const Case& c : cases) {
    Session s;
    s.run(std::string(c.typed) + "status\r");
    const PortRecord& rec = s.program.settings().current_port();
    EXPECT_EQ(rec.local_echo, c.echo) << c.typed;
    EXPECT_EQ(rec.flow_control, c.flow) << c.typed;
    EXPECT_EQ(rec.handshake, c.handshake) << c.typed;
    EXPECT_EQ(rec.handshake_char, c.handshake_char) << c.typed;
    EXPECT_EQ(rec.flow_chars, c.flow_chars) << c.typed;
    std::string status = last_status(s.output());
    // The CRLF and space in front tie the entry to the left column of a STATUS line.
    EXPECT_TRUE(has(status, std::string("\r\n ") + c.flow_entry)) << c.typed << status;
    EXPECT_TRUE(has(status, c.handshake_entry)) << c.typed << status;
    EXPECT_TRUE(has(status, c.echo ? "Local echo On" : "Local echo Off")) << c.typed;
  }
}

// The record may change only when the line has accepted the request. MemoryLine refuses before it
// stores anything, so afterwards rts_cts must still be false, STATUS must still name XON/XOFF, and
// the message must carry the reason the line gave.
TEST(Set, RtsCtsReachesTheLineAndARefusalLeavesTheSettingAsItWas) {
  Session s;
  MemoryLine& com1 = s.platform.memory_line("/dev/ttyS0");
  s.run("set flow-control rts/cts\r");
  EXPECT_TRUE(com1.hardware_flow());
  EXPECT_TRUE(s.program.settings().current_port().rts_cts);

  Session refused;
  MemoryLine& line = refused.platform.memory_line("/dev/ttyS0");
  line.refuse_hardware_flow("cannot use RTS/CTS flow control: Invalid argument");
  refused.run("set flow-control rts/cts\rstatus\r");
  EXPECT_TRUE(has(refused.output(),
                  "\r\n?COM1 line /dev/ttyS0 cannot use RTS/CTS flow control: Invalid argument"));
  EXPECT_FALSE(refused.program.settings().current_port().rts_cts);
  EXPECT_TRUE(has(last_status(refused.output()), " Flow control: XON/XOFF "));
}

// DTR has to fall, stay down for at least kHangUpTime and rise again. The callback stamps each
// change with the platform's own clock, which makes the gap measurable. STATUS is typed after the
// hang-up, so DTR on there shows that the line was put back.
TEST(Set, HangUpDropsDtrForAMomentOrSaysTheLineHasNone) {
  Session s;
  std::vector<std::pair<bool, Millis>> dtr;
  s.platform.memory_line("/dev/ttyS0")
      .give_modem_lines({true, true, false, false, false},
                        [&](bool up) { dtr.emplace_back(up, s.platform.now()); });
  s.run("hangup\rstatus\r");
  // ASSERT ends the test here on a wrong count, because the next lines index both entries.
  ASSERT_EQ(dtr.size(), 2u);
  EXPECT_FALSE(dtr[0].first);
  EXPECT_TRUE(dtr[1].first);
  EXPECT_GE(dtr[1].second - dtr[0].second, SerialPort::kHangUpTime);
  EXPECT_TRUE(has(s.output(), "Tolvar-MS>hangup\r\r\nTolvar-MS>"));
  EXPECT_TRUE(has(last_status(s.output()),
                  "\r\n Modem lines: DTR on, RTS on, CTS off, DSR off, CD off\r\n"));

  Session none;
  // A line that was given no modem lines must make HANGUP say so. The second command checks that a
  // name beginning with H has not made the single letter ambiguous: the answer starts with BYE,
  // the head of the HELP list.
  none.run("hangup\rh\r");
  EXPECT_TRUE(has(none.output(), "hangup\r\r\n?COM1 line /dev/ttyS0 has no modem lines"));
  EXPECT_TRUE(has(none.output(), "Tolvar-MS>h\r\r\nBYE")) << "H alone is still HELP";
}

// With parity in use the eighth bit cannot carry data, so EVEN sets & as the prefix for such
// bytes. NONE gives Y, which STATUS words as quoting only on request. The second session sets
// SPACE first, so that NONE is tested on the way back from another parity.
TEST(Set, ParitySetsTheEighthBitPrefix) {
  Session s;
  s.run("set parity even\rstatus\r");
  EXPECT_EQ(s.program.settings().eighth_bit_prefix, '&');
  std::string status = last_status(s.output());
  EXPECT_TRUE(has(status, "Parity EVEN\r\n"));
  EXPECT_TRUE(has(
      status, " Timer Off                               8-bit quoting will be done with: &\r\n"));

  Session n;
  n.run("set parity space\rset parity none\rstatus\r");
  EXPECT_EQ(n.program.settings().eighth_bit_prefix, 'Y');
  EXPECT_TRUE(has(last_status(n.output()), "8-bit quoting done only on request"));
}

TEST(Set, PromptChangesAndAnEmptyOneRestoresTheDefault) {
  Session s;
  // The space after Host> belongs to the prompt, as the echo of the next command shows. STATUS
  // comes last, after the default prompt is back.
  s.run("set prompt Host> \rset prompt\rstatus\r");
  EXPECT_TRUE(has(s.output(), "\r\nHost> set prompt\r\r\nTolvar-MS>status")) << s.output();
  EXPECT_EQ(s.program.settings().prompt, "Tolvar-MS>");

  Session l;
  // A prompt that is too long is cut to kPromptMax and kept, not refused.
  l.run("set prompt " + std::string(40, 'p') + "\r");
  EXPECT_EQ(l.program.settings().prompt, std::string(Settings::kPromptMax, 'p'));
}

// The program is stepped by hand because a packet has to arrive between two commands. check_in_use
// must equal the chosen type after SET, and again after the next command, even though a packet
// with another check type was read in between.
TEST(Set, BlockCheckTypeIsInUseBeforeEveryCommand) {
  Session s;
  s.platform.test_console().type("set block-check-type 3\r");
  s.program.start_up();
  ASSERT_TRUE(s.program.run_one_command());
  EXPECT_EQ(s.program.settings().block_check_type, 3);
  EXPECT_EQ(s.program.transfer().check_in_use, 3);
  // An S packet comes with the 1-character check, whatever the type in use.
  ASSERT_TRUE(s.program.port().port_setup());
  // The length character is a comma, 44, and 44 - 32 = 12 characters follow it: number, type S,
  // nine of data and one check. The check covers the twelve characters from the comma to the last
  // ~. Their sum is 770, whose low six bits are 2, and 2 + 32 = 34 is the closing quotation mark.
  // Changing any character here means working out the check again.
  s.platform.memory_line(s.program.options().com1).host_send("\x01, S~- @-#Y1~\"\r");
  Received init = s.program.packets().rpack(3);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->type, 'S');
  EXPECT_EQ(init->check_type, 1);
  s.program.port().port_restore();
  s.platform.test_console().type("status\r");
  ASSERT_TRUE(s.program.run_one_command());
  EXPECT_EQ(s.program.transfer().check_in_use, 3);
  EXPECT_TRUE(has(s.output(), "Block check used: 3-CHARACTER-CRC-CCITT\r\n"));
}

TEST(Set, BaudReachesTheLineAndRefusedRatesAreNamed) {
  Session s;
  MemoryLine& com1 = s.platform.memory_line("/dev/ttyS0");
  // The limit lies between two of the rates typed below, so the line takes 115200 and refuses
  // 4000000 with the reason that the message repeats.
  com1.set_fastest(921600);
  s.run(
      "set baud 115200\rstatus\rset baud 4000000\rstatus\rset baud 45.5\rset baud 19200\r"
      "status\rset baud 2000\rset baud 134.5\r");
  EXPECT_TRUE(has(s.output(), " Baud rate is 115200 "));
  EXPECT_TRUE(has(s.output(),
                  "set baud 4000000\r\r\n?COM1 line /dev/ttyS0 cannot run at 4000000 baud"
                  "\r\nTolvar-MS>status\r\r\n HEATH-19 emulation On"));
  // Both STATUS commands show the speed in force: the refused one left it.
  const std::string& out = s.output();
  const size_t first = out.find(" Baud rate is 115200 ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find(" Baud rate is 115200 ", first + 1), std::string::npos);
  // 45.5 gets this answer although the help for SET BAUD lists it.
  EXPECT_TRUE(has(s.output(), "set baud 45.5\r\r\nUnimplemented baud rate\r\nTolvar-MS>"));
  // The last STATUS was typed before the 2000 and 134.5 commands, so it still shows 19200.
  EXPECT_TRUE(has(last_status(s.output()), " Baud rate is 19200 "));
  // Index 4 and the speed 134 both come from the final command, 134.5. The line counts whole bits
  // per second, so the half is dropped.
  EXPECT_EQ(s.program.settings().current_port().baud_index, 4);
  EXPECT_EQ(com1.speed(), 134u);
}

TEST(Set, BaudHelpListsEverySpeed) {
  Session s;
  s.run("set baud ?");
  // The tab in the search ties each speed to the start of its entry in the help.
  for (const char* speed : {"19200", "38400", "57600", "115200", "230400", "460800", "921600",
                            "1500000", "4000000", "9600", "45.5"})
    EXPECT_TRUE(has(s.output(), std::string("\t") + speed)) << speed;
}

// Parity and speed belong to the port record. MARK is set while COM1 is current, so COM2 still
// shows NONE, and both COM1 values are there again after SET PORT COM1. The port can be named by
// number or as COM1.
TEST(Set, PortSelectsTheOtherRecordWhoseSpeedIsUnknownUntilSetBaud) {
  Session s;
  s.run("set parity mark\rset port 2\rstatus\rset baud 1200\rstatus\rset port com1\rstatus\r");
  const std::string& out = s.output();
  // The output is cut at the echoed STATUS commands. The first piece shows COM2 before SET BAUD,
  // the second shows it afterwards, and the third answer is COM1 again.
  size_t first = out.find("Tolvar-MS>status");
  size_t second = out.find("Tolvar-MS>status", first + 1);
  size_t third = out.find("Tolvar-MS>status", second + 1);
  std::string com2_before = out.substr(first, second - first);
  std::string com2_after = out.substr(second, third - second);
  EXPECT_TRUE(has(com2_before, " Baud rate is unknown ")) << com2_before;
  EXPECT_TRUE(has(com2_before, "Parity NONE"));
  EXPECT_TRUE(has(com2_before, " Communications port: 2 "));
  EXPECT_TRUE(has(com2_after, " Baud rate is 1200 "));
  std::string com1 = last_status(out);
  EXPECT_TRUE(has(com1, " Baud rate is 9600 "));
  EXPECT_TRUE(has(com1, "Parity MARK"));
  EXPECT_TRUE(has(com1, " Communications port: 1 "));
  EXPECT_EQ(s.platform.memory_line("/dev/ttyS1").speed(), 1200u);
}

// Without a count, refuse_open makes each open fail, so start-up could not learn a speed either
// and it is unknown from the beginning. The 1200 must not be recorded for a line that never took
// it.
TEST(Set, BaudOnALineThatCannotBeOpenedKeepsTheOldSpeed) {
  Session s;
  s.platform.memory_line("/dev/ttyS0").refuse_open("cannot be opened: No such file or directory");
  s.run("set baud 1200\rstatus\r");
  EXPECT_TRUE(has(s.output(),
                  "set baud 1200\r\r\n?COM1 line /dev/ttyS0 cannot be opened: No such file or "
                  "directory\r\nTolvar-MS>"));
  EXPECT_TRUE(has(last_status(s.output()), " Baud rate is unknown "));
}

// Drives count from A as 1, so B is 2 and the starting drive C is 3. Text that is not a bare drive
// letter with its colon gets one message, while X, well formed but not set up, gets another. The
// spelling in that row is what the program prints and has to match it.
TEST(Set, DefaultDiskTakesADriveLetterOnly) {
  TempDir b;
  ProgramOptions options;
  // Maps B to a temporary directory so that the accepted row has a drive to select.
  options.drives.emplace_back('B', b.str());
  struct Case {
    const char* typed;
    int disk;
    const char* message;
  };
  const Case cases[] = {
      {"set default-disk b:\r", 2, ""},
      {"set default-disk b:foo\r", 3, "\r\nInvalid drive specification"},
      {"set default-disk foo\r", 3, "\r\nInvalid drive specification"},
      {"set default-disk\r", 3, "\r\nInvalid drive specification"},
      {"set default-disk x:\r", 3, "\r\n?Invalid drive specificaton"},
  };
  for (const Case& c : cases) {
    Session s(options);
    // The command is run by hand so that the current drive can be looked at before exit_sequence
    // puts the start drive back.
    s.platform.test_console().type(c.typed);
    s.program.start_up();
    s.program.run_one_command();
    EXPECT_EQ(s.program.settings().default_disk, c.disk) << c.typed;
    EXPECT_EQ(s.platform.drives().default_drive(), c.disk) << c.typed;
    // In the accepted row the message is empty, so only the echo is checked here.
    EXPECT_TRUE(has(s.output(), std::string(c.typed) + c.message)) << c.typed << s.output();
    EXPECT_FALSE(has(s.output(), "Not confirmed")) << c.typed;
    s.program.exit_sequence();
    EXPECT_EQ(s.platform.drives().default_drive(), 3) << "exit makes the start drive current";
  }
}

// 29 is ^], the default, and it stays in each refused row: two characters, none at all, and ESC
// itself.
TEST(Set, EscapeTakesOneLiteralCharacter) {
  struct Case {
    const char* typed;
    uint8_t escape;
    bool not_confirmed;
  };
  const Case cases[] = {
      {"set escape \x01\r", 0x01, false}, {"set escape x\r", 'x', false},
      {"set escape $\r", '$', false},     {"set escape ab\r", 29, true},
      {"set escape \r", 29, true},        {"set escape \x1b\r", 29, true},
  };
  for (const Case& c : cases) {
    Session s;
    s.run(c.typed);
    EXPECT_EQ(s.program.settings().escape, c.escape) << c.typed;
    EXPECT_EQ(has(s.output(), "\r\n?Not confirmed\r\nTolvar-MS>"), c.not_confirmed) << c.typed;
    // find and rfind agree when the text occurs once or not at all, so this fails only on a
    // repeated message.
    EXPECT_EQ(s.output().find("Not confirmed"), s.output().rfind("Not confirmed")) << "once";
  }
  Session h;
  // A question mark asks for help here and is not taken as the new escape character. The \x01
  // typed after it is.
  h.run("set escape ?\x01\rstatus\r");
  EXPECT_TRUE(has(h.output(),
                  "set escape ?\r\nEnter literal value (ex: Cntrl ])  \r\nTolvar-MS>set escape "));
  EXPECT_TRUE(has(last_status(h.output()), " Escape character: ^A "));
}

}  // namespace
}  // namespace tolvar::testing
