// The record of each transfer's outcome: one line per transfer, with text
// from the line made safe to write to a terminal, and bounded.
#include "files/transfer_outcomes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar {
namespace {

using Outcome = TransferDisplay::Outcome;
using Direction = TransferDisplay::Direction;

TEST(TransferOutcomes, OneLinePerTransferWithItsFilesOutcomeAndReason) {
  TransferOutcomes log;
  std::string command = "send *.txt\r";
  log.set_command_source([&] { return command; });
  // A batch: each name once, though a header may be shown again.
  log.file_shown("A.TXT", "");
  log.file_shown("A.TXT", "");
  log.error_shown("?Unable to send data");  // a retry that then went through
  log.file_shown("B.TXT", "NEW.TXT");
  log.ended(Direction::kSending, Outcome::kCompleted);
  // Fails before any file.
  log.error_shown("?Unable to receive an acknowledgment from the host");
  log.ended(Direction::kSending, Outcome::kFailed);
  command = "  receive   \r";
  log.file_shown("C.TXT", "");
  log.interrupt_shown('X');
  log.ended(Direction::kReceiving, Outcome::kInterrupted);
  // The last error stands over an interrupt notice.
  log.error_shown("?Unable to receive data");
  log.interrupt_shown('Z');
  log.ended(Direction::kReceiving, Outcome::kFailed);
  const std::vector<std::string> expected = {
      "send *.txt: A.TXT B.TXT AS NEW.TXT: Completed",
      "send *.txt: Failed: ?Unable to receive an acknowledgment from the host",
      "receive: C.TXT: Interrupted: File interrupt",
      "receive: Failed: ?Unable to receive data",
  };
  EXPECT_EQ(log.lines(), expected);
}

TEST(TransferOutcomes, TextFromTheLineIsMadePrintableAndBounded) {
  TransferOutcomes log;
  log.file_shown("EVIL\033]0;x\a.TXT", "");
  log.error_shown("bad\r\nnews\x9b");
  log.ended(Direction::kReceiving, Outcome::kFailed);
  log.file_shown(std::string(500, 'N'), "");
  log.ended(Direction::kReceiving, Outcome::kCompleted);
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  // No command source: the direction stands for it.
  EXPECT_EQ(lines[0], "receiving: EVIL?]0;x?.TXT: Failed: bad??news?");
  EXPECT_EQ(lines[1],
            "receiving: " + std::string(TransferOutcomes::kFilesMax, 'N') + "...: Completed");
}

TEST(TransferOutcomes, BeyondTheKeptLinesTheRestAreCounted) {
  TransferOutcomes log;
  for (size_t i = 0; i < TransferOutcomes::kKeptMax + 5; ++i) {
    log.file_shown("F" + std::to_string(i), "");
    log.ended(Direction::kSending, Outcome::kCompleted);
  }
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), TransferOutcomes::kKeptMax + 1);
  EXPECT_EQ(lines.front(), "sending: F0: Completed");
  EXPECT_EQ(lines.back(), "5 more transfers not listed");
}

}  // namespace
}  // namespace tolvar
