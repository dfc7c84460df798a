// The display path: the session log and the printer echo first, then the
// emulator or the console's text, chosen when the loop starts.
#include "terminal/display_path.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/file_contents.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

class DisplayPathTest : public ::testing::Test {
 protected:
  DisplayPathTest() {
    std::string reason;
    platform.serial_line("/dev/ttyS0").open(reason);
  }
  std::string log_path() const { return platform.drive_c() + "/S.LOG"; }
  void open_log() {
    ASSERT_EQ(path.log().open(log_path()), FileError::kNone);
    path.log().begin_connect();
  }
  // What the log holds once it is closed, without its Control-Z.
  std::string closed_log() {
    path.log().close();
    std::string got = read_file(log_path());
    if (!got.empty()) got.pop_back();
    return got;
  }
  Screen& screen() { return platform.console().screen(); }

  TestPlatform platform;
  Settings settings;
  SerialPort port{platform, settings, platform.serial_line("/dev/ttyS0"),
                  platform.serial_line("/dev/ttyS1")};
  DisplayPath path{port, platform.console(), platform.files()};
  Rollback rollback;
  Heath19 emu{platform.console().screen(), rollback, path};
};

TEST_F(DisplayPathTest, LogAndPrinterGetEachRunWithWhatTheEmulatorFeedsBack) {
  open_log();
  ASSERT_EQ(path.printer().start(), FileError::kNone);
  emu.start(Screen::kCols, false);
  path.start(&emu, nullptr, false);
  path.show("ab\tc");
  path.show("\033");
  path.show("xd");
  EXPECT_EQ(screen().row_trimmed(0), "ab      cxd");
  const std::string want = "ab\t" + std::string(6, ' ') + "c\033xxd";
  EXPECT_EQ(platform.test_files().printer_output(), want);
  EXPECT_EQ(closed_log(), want);
}

TEST_F(DisplayPathTest, PrinterAloneAndNeither) {
  emu.start(Screen::kCols, false);
  path.start(&emu, nullptr, false);
  ASSERT_EQ(path.printer().start(), FileError::kNone);
  path.show("ab");
  path.printer().stop();
  path.show("c");
  EXPECT_EQ(platform.test_files().printer_output(), "ab");
  EXPECT_EQ(screen().row_trimmed(0), "abc");
}

// Emulation off: the text goes to the console as text; the emulator and
// its screen are left alone.
TEST_F(DisplayPathTest, WithoutTheEmulatorTheTextGoesToTheSink) {
  struct Sink : TextSink {
    void show(std::string_view text) override { got += text; }
    std::string got;
  } sink;
  open_log();
  emu.start(Screen::kCols, false);
  path.start(nullptr, &sink, false);
  path.show("A\033E\r\n\t");
  EXPECT_EQ(sink.got, "A\033E\r\n\t");
  EXPECT_EQ(emu.state(), Heath19Parser::State::kNormal);
  EXPECT_EQ(screen().row_trimmed(0), "");
  EXPECT_EQ(closed_log(), "A\033E\r\n\t");
}

// The identify reply goes out as typed characters do: echoed under local
// echo, and the echo enters the path (and the log) in its place.
TEST_F(DisplayPathTest, TheReplyIsEchoedThroughThePathUnderLocalEcho) {
  open_log();
  emu.start(Screen::kCols, false);
  path.start(&emu, nullptr, true);
  path.show("\033Zz");
  EXPECT_EQ(platform.memory_line("/dev/ttyS0").sent(), "\033/K");
  // The echoed ESC / is no sequence, so "/" is shown (and logged again).
  EXPECT_EQ(screen().row_trimmed(0), "/Kz");
  EXPECT_EQ(closed_log(), "\033Z\033//Kz");
}

TEST_F(DisplayPathTest, TypedCharactersAreShownOnlyUnderLocalEcho) {
  emu.start(Screen::kCols, false);
  path.start(&emu, nullptr, false);
  path.send_typed('a');
  path.start(&emu, nullptr, true);
  path.send_typed('b');
  EXPECT_EQ(platform.memory_line("/dev/ttyS0").sent(), "ab");
  EXPECT_EQ(screen().row_trimmed(0), "b");
}

}  // namespace
}  // namespace tolvar::testing
