// The built program and its serial lines: a missing line, a line given with
// its speed, and a line another instance holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tolvar::testing {
namespace {

const std::string kBin = TOLVAR_BIN;

const char* const kDefaultStatus =
    " HEATH-19 emulation On                   Local echo Off\n"
    " Baud rate is unknown                    Parity NONE\n"
    " Escape character: ^]                    Session logging Off\n"
    " Flow control: XON/XOFF                  Handshake used: none\n"
    " File destination: DISK                  Default disk: C:\n"
    " Warning On                              Ring bell after transfer\n"
    " Discard incomplete file                 EOF mode: NOCTRL-Z\n"
    " Send cntrl char prefix: #               Receive cntrl char prefix: #\n"
    " Receive start-of-packet char: ^A        Send start-of-packet char: ^A\n"
    " Receive timeout (seconds): 13           Send timeout (seconds): 8\n"
    " Receive packet size: 94                 Send packet size: 80\n"
    " # of send pad chars: 0                  # of receive pad chars: 0\n"
    " Timer Off                               8-bit quoting done only on request\n"
    " End-of-line character: ^M               Block check used: 1-CHARACTER-CHECKSUM\n"
    " Communications port: 1                  Debug mode Off\n"
    " File names: CONVERTED (8.3)\n"
    " Modem lines: none\n";

bool has(const std::string& out, const std::string& part) {
  return out.find(part) != std::string::npos;
}

// One message at start: the line's, with no warning about its speed after it.
TEST(Lines, AMissingLineWarnsAtStartAndStatusShowsTheSample) {
  ProcessResult r = run_process({kBin, "--com1", "/nonexistent"}, "status\nexit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("IBM-PC Tolvar-MS V2.26\nType ? for help\n\n"
                               "?COM1 line /nonexistent cannot be opened: No such file or "
                               "directory\nTolvar-MS>status\n") +
                       kDefaultStatus +
                       " Transfer extension: On (long packets up to 4096, clean 8-bit line)\n"
                       " Last exchange agreed: no exchange yet\n"
                       "\nTolvar-MS>exit\n");
}

TEST(Lines, CommandsThatDoNotNeedAMissingLineStillWork) {
  Pty com2;
  ASSERT_TRUE(com2.ok());
  ProcessResult r = run_process({kBin, "--com1", "/nonexistent", "--com2", com2.slave()},
                                "set prompt Here>\nset baud 1200\nset parity odd\nstatus\nhelp\n"
                                "set port 2\nset baud 300\nstatus\nexit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "Here>set baud 1200\n?COM1 line /nonexistent cannot be opened"));
  EXPECT_TRUE(has(r.out, " Baud rate is unknown                    Parity ODD\n"));
  EXPECT_TRUE(has(r.out, "STATUS\t\tTAKE\nHere>"));
  // COM2 is another line, opened when it is first used.
  EXPECT_TRUE(has(r.out, "Here>set baud 300\nHere>status\n")) << r.out;
  EXPECT_TRUE(has(r.out, " Baud rate is 300 ")) << r.out;
}

TEST(Lines, ASpeedGivenWithTheLineIsFoundAtStartUp) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ProcessResult known = run_process({kBin, "--com1", pty.slave() + "@1200"}, "status\nexit\n");
  EXPECT_TRUE(has(known.out, " Baud rate is 1200 ")) << known.out;
  EXPECT_FALSE(has(known.out, "?Warning"));
  ProcessResult fast = run_process({kBin, "--com1", pty.slave() + "@921600"}, "status\nexit\n");
  EXPECT_TRUE(has(fast.out, " Baud rate is 921600 ")) << fast.out;
  EXPECT_FALSE(has(fast.out, "?Warning")) << fast.out;
  // A speed the line takes but the speed list does not name.
  ProcessResult other = run_process({kBin, "--com1", pty.slave() + "@250000"}, "status\nexit\n");
  EXPECT_TRUE(has(other.out, "?Warning: Unrecognized baud rate")) << other.out;
  EXPECT_TRUE(has(other.out, " Baud rate is unknown ")) << other.out;
}

TEST(Lines, ASecondInstanceIsRefusedTheLineTheFirstHolds) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  Process first = Process::start({kBin, "--com1", pty.slave()});
  ASSERT_TRUE(first.wait_for("Tolvar-MS>"));
  ProcessResult second = run_process({kBin, "--com1", pty.slave()}, "status\nexit\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(has(second.out, "?COM1 line " + pty.slave() + " is in use by process " +
                                  std::to_string(first.pid()) + " (tolvar-ms)\n"))
      << second.out;
  EXPECT_TRUE(has(second.out, " Baud rate is unknown ")) << "the second goes on without it";

  EXPECT_EQ(first.finish(), 0);
  ProcessResult third = run_process({kBin, "--com1", pty.slave()}, "exit\n");
  EXPECT_FALSE(has(third.out, "in use")) << "the first gave the line back: " << third.out;
}

}  // namespace
}  // namespace tolvar::testing

namespace tolvar::testing {
namespace {

// --list names the machine's lines, one a line, each a /dev path (a by-id
// name with its device), and runs no commands; none found is status 1.
TEST(Lines, ListNamesTheMachinesSerialLinesAndRunsNothing) {
  ProcessResult r = run_process({kBin, "--list", "status"}, "");
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
  EXPECT_EQ(r.out.find("Tolvar-MS>"), std::string::npos) << r.out;
  if (r.status == 1) {
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, "no serial lines found")) << r.err;
  }
  size_t lines = 0;
  for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1, ++lines) {
    EXPECT_EQ(r.out.compare(at, 5, "/dev/"), 0) << r.out;
    const size_t end = r.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = r.out.substr(at, end - at);
    if (line.find("/serial/by-id/") != std::string::npos)
      EXPECT_TRUE(has(line, " -> /dev/")) << line;
  }
  EXPECT_EQ(lines > 0, r.status == 0);
  EXPECT_EQ(run_process({kBin, "--list=x"}, "").status, 2);
}

}  // namespace
}  // namespace tolvar::testing
