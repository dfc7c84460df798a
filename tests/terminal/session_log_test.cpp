// LOG, CLOSE and the session log's file; printer echo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "terminal/connect.h"
#include "tests/support/file_contents.h"
#include "tests/terminal/connect_fixture.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;
const std::string kEscape(1, ConnectSession::kEsc);

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

class SessionLogTest : public ::testing::Test {
 protected:
  fs::path log_path() { return fs::path(s.platform.drive_c()) / "SESSION.LOG"; }
  // LOG, a CONNECT in which the host sends `host`, then the escape
  // command `ending` (C by default).
  void log_and_connect(const std::string& host, const std::string& ending = "c") {
    s.type("log session.log\rconnect\r");
    s.host_later(host);
    s.type_later(kEscape + ending);
  }
  ConnectSession s;
};

TEST_F(SessionLogTest, ThreeLettersGiveFourBytesEndingInControlZ) {
  log_and_connect("abc");
  s.type_later("close\r");
  s.run();
  EXPECT_EQ(read_file(log_path()), "abc\x1A");
  EXPECT_EQ(s.program.settings().session_log, 0);
}

TEST_F(SessionLogTest, LengthsAroundTheRecordSize) {
  // 127 characters and the Control-Z fill one record exactly; one more
  // starts a second record that ends right after its Control-Z.
  for (size_t n : {127u, 128u, 255u, 256u}) {
    ConnectSession t;
    t.type("log session.log\rconnect\r");
    t.host_later(std::string(n, 'x'));
    t.type_later(kEscape + "c");
    t.type_later("close\r");
    t.run();
    const std::string got = read_file(fs::path(t.platform.drive_c()) / "SESSION.LOG");
    EXPECT_EQ(got.size(), n + 1) << n;
    EXPECT_EQ(got, std::string(n, 'x') + "\x1A") << n;
  }
}

TEST_F(SessionLogTest, ExitWithTheLogOpenClosesItTheSameWay) {
  log_and_connect("abc");
  s.type_later("exit\r");
  s.run();
  EXPECT_TRUE(has(s.output(), "\r\n[closing log file]\r\n")) << s.output();
  EXPECT_EQ(read_file(log_path()), "abc\x1A");
}

// A signal that ends the program mid-CONNECT: the partial record and the
// Control-Z are written before it ends, and nothing is shown.
TEST_F(SessionLogTest, TerminationClosesTheLogWithoutAWord) {
  s.type("log session.log\rconnect\r");
  s.host_later("partial");
  s.later([&] { s.platform.terminate(143); });
  EXPECT_THROW(s.run(), TestPlatform::Terminated);
  EXPECT_EQ(read_file(log_path()), "partial\x1A");
  EXPECT_FALSE(has(s.output(), "[closing log file]"));
}

// A REMOTE CWD password goes out on the line and nowhere else: not on the
// screen, not in the console's text, not in the DEBUG lines, not in the
// session log of the CONNECT after it.
TEST_F(SessionLogTest, ARemoteCwdPasswordIsInNeitherLogNorScreen) {
  // A server that acknowledges every packet with an empty ACK (type-1 check).
  std::string packet;
  s.platform.line().on_write([&](uint8_t c) {
    packet += static_cast<char>(c);
    if (c != '\r') return;
    const size_t soh = packet.rfind('\x01');
    if (soh != std::string::npos && soh + 2 < packet.size()) {
      std::string body = {'#', packet[soh + 2], 'Y'};
      unsigned sum = 0;
      for (unsigned char b : body) sum += b;
      body += static_cast<char>(((sum + ((sum & 0xC0) >> 6)) & 0x3F) + 32);
      s.platform.line().host_send("\x01" + body + "\r");
    }
    packet.clear();
  });
  s.type("set debug on\rset timer on\rlog session.log\rremote cwd TEMP\rs3cret\r");
  s.type_later("connect\r");
  s.host_later("after\r\n");
  s.type_later(kEscape + "c");
  s.type_later("close\r");
  s.run();
  EXPECT_TRUE(has(s.sent(), "s3cret")) << "the request carries it\n" << s.output();
  EXPECT_TRUE(has(s.output(), "C$TEMP*******")) << "the DEBUG line shows it masked";
  EXPECT_TRUE(has(read_file(log_path()), "after"));
  EXPECT_FALSE(has(read_file(log_path()), "s3cret"));
  EXPECT_FALSE(has(s.output(), "s3cret")) << s.output();
  for (int r = 0; r < 25; ++r) EXPECT_FALSE(has(s.row(r), "s3cret")) << s.row(r);
}

TEST_F(SessionLogTest, TheLogHoldsControlCharactersEchoAndWhatTheEmulatorFeedsBack) {
  s.program.settings().current_port().local_echo = true;
  s.type("log session.log\rconnect\r");
  s.host_later("a\tb\033xc");
  s.type_later("k");  // echoed locally, so logged too
  s.type_later(kEscape + "c");
  s.type_later("close\r");
  s.run();
  // TAB and the spaces it becomes; ESC x shows x, which enters the path again.
  EXPECT_EQ(read_file(log_path()), "a\t       b\033xxck\x1A");
}

TEST_F(SessionLogTest, QuitAndResumeLogging) {
  s.type("log session.log\rconnect\r");
  s.host_later("one ");
  s.type_later(kEscape + "q");
  s.host_later("two ");
  s.type_later(kEscape + "r");
  s.host_later("three");
  s.type_later(kEscape + "r");  // already active: beeps
  s.type_later(kEscape + "q");
  s.type_later(kEscape + "q");  // already inactive: beeps
  s.type_later(kEscape + "c");
  s.type_later("connect\r");  // logging is active again at every CONNECT
  s.host_later(" four");
  s.type_later(kEscape + "c");
  s.type_later("close\r");
  s.run();
  EXPECT_EQ(read_file(log_path()), "one three four\x1A");
  EXPECT_EQ(s.bells(), 2);
}

TEST_F(SessionLogTest, NothingIsLoggedBeforeConnect) {
  s.type("log session.log\rstatus\rclose\r");
  s.run();
  EXPECT_EQ(read_file(log_path()), "\x1A");
}

TEST_F(SessionLogTest, MessagesOfLogAndClose) {
  s.type("log session.log\rlog other.log\rclose\rclose\rlog\rlog *.log\rdelete *.zzz\r");
  s.run();
  const std::string out = s.output();
  EXPECT_TRUE(has(out,
                  "log other.log\r\r\n?Capture file already open (use close command)\r\n"
                  "Tolvar-MS>"))
      << out;
  EXPECT_FALSE(fs::exists(fs::path(s.platform.drive_c()) / "OTHER.LOG"));
  EXPECT_TRUE(has(out, "close\r\r\n?No capture file open\r\nTolvar-MS>")) << out;
  EXPECT_TRUE(has(out, "log\r\r\n?Illegal input file spec")) << out;
  EXPECT_TRUE(has(out, "log *.log\r\r\n?Wildcard not allowed")) << out;
  // LOG's refusal of wildcards is its own: the next command takes them.
  EXPECT_TRUE(has(out, "delete *.zzz\r\r\nFile(s) not found")) << out;
}

TEST_F(SessionLogTest, LogHelpText) {
  s.type("log ?\x15");
  s.run();
  EXPECT_TRUE(has(s.output(), "log ? Input file specification for session logging")) << s.output();
}

TEST_F(SessionLogTest, AnExistingFileOrLinkIsReplacedNeverFollowed) {
  const fs::path target = fs::path(s.platform.drive_c()) / "target.txt";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, log_path());
  log_and_connect("abc");
  s.type_later("close\r");
  s.run();
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(log_path()));
  EXPECT_EQ(read_file(log_path()), "abc\x1A");
}

TEST_F(SessionLogTest, AFileThatCannotBeCreatedIsReportedAndNoLogIsOpen) {
  s.platform.test_files().fail_creates(FileError::kDenied);
  s.type("log session.log\rclose\r");
  s.run();
  EXPECT_TRUE(has(s.output(), "?Unable to create log file SESSION.LOG: permission denied"))
      << s.output();
  EXPECT_TRUE(has(s.output(), "?No capture file open"));
}

TEST_F(SessionLogTest, AFullDiskIsReportedOnceAndTheSessionGoesOn) {
  s.platform.test_files().fail_writes_after(200, FileError::kDiskFull);
  s.type("log session.log\rconnect\r");
  s.host_later(std::string(300, 'y'));
  std::string line25;
  s.later([&] { line25 = s.row(24); });
  s.host_later(std::string(300, 'z'));
  s.type_later(kEscape + "c");
  s.type_later("close\rstatus\r");
  s.run();
  EXPECT_EQ(line25, "?Session log write failed: disk full");
  size_t first = s.output().find("disk full");
  EXPECT_EQ(s.output().find("disk full", first + 1),
            std::string::npos);  // once, not again at CLOSE
  EXPECT_EQ(read_file(log_path()).size(), 200u);
  EXPECT_TRUE(has(s.output(), " HEATH-19 emulation"));
}

class PrinterEchoTest : public SessionLogTest {
 protected:
  void ctrl_prtsc() { s.press_later(KeyEvent{0, TerminalCommands::kCtrlPrtSc, kCtrlBit}); }
};

TEST_F(PrinterEchoTest, ControlPrtScTogglesEchoWithItsMessage) {
  s.program.settings().current_port().local_echo = true;
  s.type("log session.log\rconnect\r");
  s.host_later("before ");
  std::string messages;
  ctrl_prtsc();
  s.later([&] { messages = s.row(24); });
  s.host_later("printed");
  s.type_later("!");  // echoed, so printed too
  ctrl_prtsc();
  s.later([&] { messages += "|" + s.row(24); });
  s.host_later(" after");
  ctrl_prtsc();  // on again: off at the next CONNECT
  s.type_later(kEscape + "c");
  s.type_later("connect\r");
  s.host_later(" next");
  s.type_later(kEscape + "c");
  s.type_later("close\r");
  s.run();
  EXPECT_EQ(messages, "Printer: on|Printer: off");
  EXPECT_EQ(s.platform.test_files().printer_output(), "printed!");
  EXPECT_EQ(s.platform.test_files().printer_opens(), 2);
  EXPECT_EQ(s.platform.test_files().printer_closes(), 2);
  EXPECT_EQ(read_file(log_path()), "before printed! after next\x1A");
  EXPECT_EQ(s.sent(), "!");
}

TEST_F(PrinterEchoTest, APrinterThatCannotBeOpenedIsReported) {
  s.platform.test_files().fail_printer(FileError::kNotFound);
  s.type("connect\r");
  ctrl_prtsc();
  std::string line25;
  s.later([&] { line25 = s.row(24); });
  s.host_later("text");
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(line25, "?Printer not available: no such file");
  EXPECT_EQ(s.platform.test_files().printer_output(), "");
}

// The escape character and P: printer echo from a keyboard whose terminal
// sends no PrtSc, switched as Control-PrtSc switches it once the
// connection resumes.
TEST_F(PrinterEchoTest, EscapePTogglesEchoAsControlPrtScDoes) {
  s.type("connect\r");
  s.host_later("before ");
  s.type_later(kEscape + "p");
  std::string messages;
  s.later([&] { messages = s.row(24); });
  s.host_later("printed");
  s.type_later(kEscape + "P");
  s.later([&] { messages += "|" + s.row(24); });
  s.host_later(" after");
  s.type_later(kEscape + "c");
  s.run();
  EXPECT_EQ(messages, "Printer: on|Printer: off");
  EXPECT_EQ(s.platform.test_files().printer_output(), "printed");
  EXPECT_EQ(s.sent(), "");
}

}  // namespace
}  // namespace tolvar::testing
