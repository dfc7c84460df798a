/*
 * Runs the full-screen transfer display and the program's console display against a test console,
 * then reads back screen rows, cell attributes, cursor and bell count. The fixture's tests work on
 * one console, one settings object and one display, held through the base interface. A transfer
 * goes through start(), new_file(), the updates and end_of_transfer(), and a test that runs
 * several transfers calls start() for each to clear what the one before drew. The last tests make
 * similar calls with REMOTE on and on a plain console, where far less is shown or a log of lines
 * is written.
 */
#include "files/transfer_displays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/test_console.h"

namespace tolvar::testing {
namespace {

using Direction = TransferDisplay::Direction;
using Outcome = TransferDisplay::Outcome;
using InRemote = TransferDisplay::InRemote;

// The span points into the caller's text without copying it, so the text must outlive the call, as
// string literals do. A literal is measured up to its first NUL, so a packet holding a zero byte
// would be cut there.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class ScreenDisplay : public ::testing::Test {
 protected:
  std::string row(int r) const { return con.screen().row_trimmed(r); }
  // The text of a field: row r from column 22.
  std::string field(int r) const {
    // Rows come back without trailing blanks, so a row with an empty field is only the 21
    // characters of its label. The length check is needed because substr(22) throws on a shorter
    // text.
    std::string text = row(r);
    return text.size() > 22 ? text.substr(22) : "";
  }
  // Sends the records of a file of `size` bytes as the file layer counts
  // them (whole records only), returning the percent field after each.
  std::vector<std::string> send_records(uint32_t size) {
    std::vector<std::string> shown;
    // A size of 300 gives two updates, 128 and 256, and none for the last 44 bytes. The divisor
    // passed on is the number of bytes in one per cent.
    for (uint32_t bytes = 128; bytes <= size; bytes += 128) {
      d.update_bytes(bytes, size / 100);
      shown.push_back(field(ScreenTransferDisplay::kPercentRow));
    }
    return shown;
  }

  // Members are built in the order they are declared, and each line needs the ones above it, so
  // the order must stay. Tests change the settings after this point and expect the display to
  // follow.
  TestConsole con;
  Video video{con};
  Settings settings;
  ScreenTransferDisplay screen{con, video, settings};
  TransferDisplay& d = screen;  // as the callers hold it
};

TEST_F(ScreenDisplay, StartDrawsTheStaticTextAndTheHelpLine) {
  // Text is put on the screen first, so that the blank top row shows start() clearing it and not
  // merely finding an empty screen.
  con.out("left over from the command loop");
  d.start();
  const std::vector<std::string> want = {
      "",
      "",
      "",
      "           File name:",
      "  KBytes transferred:",
      "",
      "",
      "",
      "   Number of packets:",
      "   Number of retries:",
      "          Last error: None",
      "        Last warning: None",
  };
  for (int r = 0; r < static_cast<int>(want.size()); ++r) EXPECT_EQ(row(r), want[r]) << r;
  for (int r = 12; r < 24; ++r) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(row(24), "^X cancels file, ^Z cancels batch, ^E aborts protocol, ^C aborts at once");
  // The help text is 72 characters long, so reverse video in column 79 shows that the attribute
  // covers the whole row and not just the text.
  EXPECT_EQ(con.screen().cell(24, 79).attr, kAttrReverse);
  EXPECT_EQ(con.screen().cell(24, 0).attr, kAttrReverse);
}

TEST_F(ScreenDisplay, FieldsAreWrittenAtColumn22AndTheClearingOnesClear) {
  d.start();
  d.show_file_name("AVERYLONGNAME.TXT", "");
  d.show_file_name("foo.txt", "FOO.TXT");
  EXPECT_EQ(row(3), "           File name: foo.txt AS FOO.TXT");
  d.show_packet_count(17);
  d.show_retry_count(2);
  EXPECT_EQ(row(8), "   Number of packets: 17");
  EXPECT_EQ(row(9), "   Number of retries: 2");

  d.show_error("Tolvar-MS: File not found");
  EXPECT_EQ(row(10), "          Last error: Tolvar-MS: File not found");
  // The 28 characters of this warning come before the 14 of "File interrupt", so any letters the
  // notice failed to clear would show up in the row.
  d.show_warning("Renaming file to FOO     &XT");
  d.show_interrupt_notice('X');
  EXPECT_EQ(row(11), "        Last warning: File interrupt");
  d.show_interrupt_notice('Z');
  EXPECT_EQ(field(11), "File group interrupt");
  d.show_non_ascii_warning();
  EXPECT_EQ(field(11), "Warning - Non Ascii char");
  d.clear_warning();
  EXPECT_EQ(row(11), "        Last warning:");

  // Row 6 has no label after start(), as the direction decides it. The second call has to replace
  // the label along with the state.
  d.show_in_progress(Direction::kSending);
  EXPECT_EQ(row(6), "             Sending: In progress");
  d.show_in_progress(Direction::kReceiving);
  EXPECT_EQ(row(6), "           Receiving: In progress");
}

TEST_F(ScreenDisplay, PercentOfAHundredThousandByteFile) {
  d.start();
  d.new_file();
  // Seven records are 896 bytes, still 0%, and the eighth passes 1000. After 781 records the count
  // is 99968, which gives 99% and 97 whole kilobytes.
  std::vector<std::string> shown = send_records(100000);
  ASSERT_EQ(shown.size(), 781u);  // the partial last record is not counted
  EXPECT_EQ(shown[0], "0%");
  EXPECT_EQ(shown[6], "0%");
  EXPECT_EQ(shown[7], "1%");  // 1024 bytes of 1000 per cent
  EXPECT_EQ(shown.back(), "99%");
  EXPECT_EQ(row(5), " Percent transferred: 99%");
  EXPECT_EQ(field(4), "97");

  // The last 32 bytes never reach update_bytes(), so the display itself has to set 100% when a
  // sent file completes.
  d.end_of_transfer(Direction::kSending, Outcome::kCompleted);
  EXPECT_EQ(row(5), " Percent transferred: 100%");
  EXPECT_EQ(field(6), "Completed");
}

TEST_F(ScreenDisplay, NoPercentLineForASmallFileOrWhenReceivingUntilTheEnd) {
  struct Case {
    const char* name;
    uint32_t divisor;
    Direction direction;
    const char* percent_row_at_end;
  };
  // 50 / 100 is 0 in integer division, the same divisor the received file has. With 0 there is no
  // percentage to work out, and the row stays empty, label included. The completed send then draws
  // label and figure together at the end.
  const Case cases[] = {
      {"50-byte file sent", 50 / 100, Direction::kSending, " Percent transferred: 100%"},
      {"file received", 0, Direction::kReceiving, ""},
  };
  for (const Case& c : cases) {
    d.start();
    d.new_file();
    for (uint32_t bytes : {0u, 128u, 1024u, 4096u}) d.update_bytes(bytes, c.divisor);
    EXPECT_EQ(row(5), "") << c.name;
    EXPECT_EQ(field(4), "4") << c.name;
    d.end_of_transfer(c.direction, Outcome::kCompleted);
    EXPECT_EQ(row(5), c.percent_row_at_end) << c.name;
  }
}

TEST_F(ScreenDisplay, KBytesCountWholeKilobytes) {
  d.start();
  d.new_file();
  // Kilobytes are cut, not rounded: 1023 and 2047 stand one byte below a step and must still show
  // the lower figure.
  const std::pair<uint32_t, const char*> steps[] = {
      {128, "0"}, {896, "0"}, {1023, "0"}, {1024, "1"}, {2047, "1"}, {2048, "2"}, {10240, "10"}};
  for (auto [bytes, want] : steps) {
    d.update_bytes(bytes, 0);
    EXPECT_EQ(field(4), want) << bytes;
  }
}

// A field is drawn again only when its value changed, or for a new file.
TEST_F(ScreenDisplay, FieldsRedrawOnlyOnChangeOrForANewFile) {
  d.start();
  d.new_file();
  // At 20 bytes to the per cent, 2048 bytes work out at 102, which the field shows as 100%.
  d.update_bytes(2048, 20);
  ASSERT_EQ(field(4), "2");
  ASSERT_EQ(field(5), "100%");
  // Both fields are wiped through the video layer, without the display knowing. They stay blank
  // after the same update only if the display compares with what it last drew, and new_file() has
  // to make it forget those values.
  video.set_cursor(4, 22);
  video.clear_to_end_of_line();
  video.set_cursor(5, 22);
  video.clear_to_end_of_line();
  d.update_bytes(2048, 20);
  EXPECT_EQ(field(4), "");
  EXPECT_EQ(field(5), "");
  d.new_file();
  d.update_bytes(2048, 20);
  EXPECT_EQ(field(4), "2");
  EXPECT_EQ(field(5), "100%");  // capped
}

// The kilobytes of a large file are neither cut to 16 bits nor skipped
// when its high and low halves look alike.
TEST_F(ScreenDisplay, KBytesOfALargeFile) {
  d.start();
  d.new_file();
  // These bytes are 196609 kilobytes, or 0x30001, which 16 bits would cut to 1. Further down,
  // 0xFFFFFF80 is the last multiple of 128 below 4 GiB, and 0x100000400 would show as 1 if the
  // byte count were held in 32 bits.
  d.update_bytes(0x0C000400, 0);
  EXPECT_EQ(field(4), "196609");
  d.update_bytes(0x0C000800, 0);
  EXPECT_EQ(field(4), "196610");
  d.update_bytes(0xFFFFFF80, 0);
  EXPECT_EQ(field(4), "4194303");
  // Past 4 GiB the count goes on.
  d.update_bytes(0x100000400ull, 0);
  EXPECT_EQ(field(4), "4194305");
}

TEST_F(ScreenDisplay, EndOfTransfer) {
  struct Case {
    Direction direction;
    Outcome outcome;
    bool bell;
    const char* state;
    bool hundred_percent;
  };
  const Case cases[] = {
      {Direction::kSending, Outcome::kCompleted, true, "Completed", true},
      {Direction::kSending, Outcome::kInterrupted, true, "Interrupted", false},
      {Direction::kSending, Outcome::kFailed, false, "Failed", false},
      {Direction::kReceiving, Outcome::kCompleted, false, "Completed", false},
      {Direction::kReceiving, Outcome::kFailed, true, "Failed", false},
  };
  for (const Case& c : cases) {
    settings.bell = c.bell;
    d.start();
    d.new_file();
    d.show_in_progress(c.direction);
    // 5120 bytes at 100 to the per cent make 51%, so an interrupted or failed send stays there and
    // only a completed one goes to 100%.
    d.update_bytes(5120, c.direction == Direction::kSending ? 100 : 0);
    // The console counts bells across all the cases, so each case is measured from its own
    // starting count.
    int bells = con.bells();
    d.end_of_transfer(c.direction, c.outcome);
    EXPECT_EQ(field(6), c.state);
    EXPECT_EQ(row(5) == " Percent transferred: 100%", c.hundred_percent) << c.state;
    EXPECT_EQ(con.bells() - bells, c.bell ? 2 : 0) << c.state;
    // The help line must go in both text and attribute, or a reverse-video bar would remain. The
    // cursor ends on row 17, below the fields and the debug lines.
    EXPECT_EQ(row(24), "") << c.state;
    EXPECT_EQ(con.screen().cell(24, 0).attr, kAttrNormal);
    EXPECT_EQ(con.screen().cursor_row(), 17);
    EXPECT_EQ(con.screen().cursor_col(), 0);
    EXPECT_EQ(row(3), "           File name:") << "the static text stays";
  }
}

// The sender shows the name a file is sent as after "  as  ", as the user
// typed it; the receiver its local name after " AS ". A GET that got no
// answer shows its state with the label. A partner's text with control
// characters stays on its row, each shown as ^ and its letter, cut at the
// row's end.
TEST_F(ScreenDisplay, NamesStatesAndPartnersTextsStayInTheirFields) {
  d.start();
  d.show_file_name("A.TXT", "lower.nam", Direction::kSending);
  EXPECT_EQ(row(3), "           File name: A.TXT  as  lower.nam");
  d.show_file_name("a.b.c", "A.BXC", Direction::kReceiving);
  EXPECT_EQ(row(3), "           File name: a.b.c AS A.BXC");

  // No show_in_progress() came before this, so the end has to write the label as well as the
  // state.
  d.end_of_transfer(Direction::kReceiving, Outcome::kFailed);
  EXPECT_EQ(row(6), "           Receiving: Failed");

  d.start();
  // Each control character takes two columns, so the text before the x's is 17 wide. From column
  // 22 that leaves 80 - 22 - 17 = 41 columns for them. A raw line break or a text that wrapped
  // would mark the other rows checked below.
  d.show_error("Disk\r\nfull\033E\x7f" + std::string(80, 'x'));
  EXPECT_EQ(row(10), "          Last error: Disk^M^Jfull^[E^?" + std::string(41, 'x'));
  d.show_warning("two\nrows");
  EXPECT_EQ(row(11), "        Last warning: two^Jrows");
  for (int r : {0, 1, 2, 7, 12, 13}) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(row(9), "   Number of retries:");
}

TEST_F(ScreenDisplay, DebugLinesOnRows12And14WithTheMaskedRange) {
  d.start();
  video.set_cursor(13, 0);
  con.out("what the last packet left");
  // The masked range counts bytes of the raw packet from 0 and leaves out its end: bytes 4 to 9,
  // "secret", become six asterisks, and the "#" at 10 is shown.
  d.show_debug_packet(Direction::kSending, bytes_of("\x01+ Csecret#M"), 4, 10);
  EXPECT_EQ(row(12), "Spack:  \x01+ C******#M");
  EXPECT_EQ(row(13), "");
  d.show_debug_packet(Direction::kReceiving, bytes_of("\x01# Y?\r"));
  EXPECT_EQ(row(14), "Rpack:  \x01# Y?");
}

// REMOTE replies are typed on the screen: the display keeps out of the way.
TEST_F(ScreenDisplay, ScreenOutputMode) {
  d.start();
  d.show_file_name("DIR *.TXT", "");
  // The name above was drawn before the mode went on, so it stays. The field updates that follow
  // must neither draw nor move the cursor, because the reply goes on from where the cursor stands.
  d.set_screen_output(true);
  video.set_cursor(15, 0);
  con.out("reply text");

  d.show_file_name("X", "");
  d.show_packet_count(3);
  d.show_retry_count(1);
  d.update_bytes(4096, 0);
  d.show_interrupt_notice('X');
  d.clear_warning();
  EXPECT_EQ(field(3), "DIR *.TXT");
  EXPECT_EQ(row(8), "   Number of packets:");
  EXPECT_EQ(row(9), "   Number of retries:");
  EXPECT_EQ(row(4), "  KBytes transferred:");
  EXPECT_EQ(row(11), "        Last warning: None");
  EXPECT_EQ(con.screen().cursor_row(), 15);

  d.show_error("?Disk full");  // after a line break where the reply stands
  EXPECT_EQ(row(16), "?Disk full");
  EXPECT_EQ(row(10), "          Last error: None");
  d.show_non_ascii_warning();  // shown in every mode
  EXPECT_EQ(field(11), "Warning - Non Ascii char");

  int bells = con.bells();
  // Ending the transfer also switches the mode off, so the next one starts with the normal
  // display. The end itself adds no state and no bell.
  d.end_of_transfer(Direction::kReceiving, Outcome::kCompleted);
  EXPECT_FALSE(d.screen_output());
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(con.bells(), bells);
  EXPECT_NE(row(24), "");  // the help line stays
}

// --- the program's display: REMOTE, and plain consoles ---

class PlainTestConsole : public TestConsole {
 public:
  // Reporting a plain console is enough to make the display write lines; the base class still
  // records the output.
  Mode mode() const override { return Mode::kPlain; }
};

TEST(ConsoleDisplay, RemoteOnShowsOnlyErrorsWarningsAndDebugLines) {
  TestConsole con;
  Video video{con};
  Settings settings;
  ConsoleTransferDisplay display{con, video, settings};
  TransferDisplay& d = display;
  // REMOTE is set only after the display was built, and turned off again before the second
  // start(), so the display must not fix its choice at construction.
  settings.remote = true;
  con.out("Entering server mode");
  d.start();
  d.new_file();
  d.show_file_name("FOO.TXT", "");
  d.show_in_progress(Direction::kReceiving);
  d.show_packet_count(4);
  d.show_retry_count(1);
  d.update_bytes(4096, 40);
  // Messages marked kHidden are dropped while REMOTE is on. The later calls leave the argument out
  // and do appear.
  d.show_warning("Renaming file to FOO     &XT", InRemote::kHidden);
  d.show_error("?Unable to create file", InRemote::kHidden);
  d.clear_warning();
  d.end_of_transfer(Direction::kReceiving, Outcome::kCompleted);
  EXPECT_EQ(con.screen().row_trimmed(0), "Entering server mode");
  for (int r = 1; r < Screen::kRows; ++r) EXPECT_EQ(con.screen().row_trimmed(r), "") << r;
  EXPECT_EQ(con.bells(), 0);

  d.show_error("?Disk full");
  d.show_warning("File interrupt");
  d.show_debug_packet(Direction::kSending, bytes_of("\x01# N5"));
  EXPECT_EQ(con.screen().row_trimmed(10).substr(22), "?Disk full");
  EXPECT_EQ(con.screen().row_trimmed(11).substr(22), "File interrupt");
  EXPECT_EQ(con.screen().row_trimmed(12), "Spack:  \x01# N5");

  settings.remote = false;  // SERVER gives REMOTE back
  d.start();
  EXPECT_EQ(con.screen().row_trimmed(3), "           File name:");
}

TEST(ConsoleDisplay, PlainConsoleGetsCleanLines) {
  PlainTestConsole con;
  Video video{con};
  Settings settings;
  ConsoleTransferDisplay display{con, video, settings};
  TransferDisplay& d = display;
  d.start();
  d.show_retry_count(0);
  d.show_in_progress(Direction::kSending);
  d.new_file();
  d.show_file_name("foo.txt", "FOO.TXT");
  d.update_bytes(1024, 20);
  // The mask positions count the leading \x01 although the log leaves that byte out, so masking
  // must go by the packet's own positions.
  d.show_debug_packet(Direction::kSending, bytes_of("\x01+ Csecret#M"), 4, 10);
  d.show_packet_count(2);
  d.show_error("Tolvar-MS: Timeout");
  d.show_retry_count(3);
  d.show_interrupt_notice('Z');
  d.show_packet_count(5);
  d.end_of_transfer(Direction::kSending, Outcome::kInterrupted);
  // The second transfer reports 0 packets, 0 retries and no error, so start() has to clear the
  // totals of the first.
  d.start();
  d.show_file_name("BAR", "");
  d.end_of_transfer(Direction::kReceiving, Outcome::kCompleted);

  // Counts are not logged as they arrive: only the latest, 5 packets and 3 retries, appear in the
  // closing line. The error is logged at once and repeated there.
  std::string out = con.plain_text();
  EXPECT_EQ(out,
            "\n"
            "File name: foo.txt AS FOO.TXT\n"
            "Spack:  + C******#M\n"  // control characters stay out of a log
            "Tolvar-MS: Timeout\n"
            "File group interrupt\n"
            "Sending: Interrupted, packets: 5, retries: 3, last error: Tolvar-MS: Timeout\n"
            "File name: BAR\n"
            "Receiving: Completed, packets: 0, retries: 0, last error: None");
  EXPECT_EQ(out.find("Number of"), std::string::npos);
  EXPECT_EQ(con.output().find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace tolvar::testing
