// A record of how each transfer of the run ended, one line per transfer:
// the command that ran it, the files it named, the outcome and the reason.
// The program's transfer display tells it what it shows; when the display
// was drawn on a terminal beside the line (another terminal program's
// transfer command) and wiped at exit, these lines are what is left to say
// how the transfers went.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/transfer_display.h"

namespace tolvar {

class TransferOutcomes {
 public:
  static constexpr size_t kKeptMax = 1000;   // lines kept; the rest are counted
  static constexpr size_t kCommandMax = 60;  // characters of the command shown
  static constexpr size_t kFilesMax = 160;   // characters of the file names shown
  static constexpr size_t kReasonMax = 120;  // characters of the reason shown

  // Where the text of the command that is running comes from.
  void set_command_source(std::function<std::string()> source) { command_ = std::move(source); }

  // What the display was told; a transfer runs from the first of them up
  // to its end.
  void file_shown(std::string_view name, std::string_view as_name);
  void error_shown(std::string_view text);
  void interrupt_shown(uint8_t interrupt_flag);
  void ended(TransferDisplay::Direction direction, TransferDisplay::Outcome outcome);

  // "send *.txt: FOO.TXT: Completed",
  // "receive: Failed: ?Unable to receive data", one per transfer ended, in
  // order (and a last line counting those beyond kKeptMax).
  std::vector<std::string> lines() const;

 private:
  void open();

  std::function<std::string()> command_;
  bool open_ = false;
  std::string files_;
  std::string last_name_;
  std::string reason_;
  std::vector<std::string> lines_;
  size_t not_kept_ = 0;
};

}  // namespace tolvar
