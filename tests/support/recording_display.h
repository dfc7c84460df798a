// A transfer display for tests: every call as one line of text, in order,
// so a test can check what a machine showed without a screen:
//
//   "start"  "new file"  "file FOO.TXT"  "file foo.txt AS FOO.TXT"
//   "bytes 1024 10"  "packets 3"  "retries 0"  "error ?Disk full"
//   "error (not in REMOTE) ?Unable to create file"  "warning Renaming ..."
//   "interrupt X"  "non-ascii"  "clear warning"  "in progress sending"
//   "end receiving completed"  "debug sent <chars, masked with *>"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/transfer_display.h"

namespace tolvar::testing {

class RecordingTransferDisplay : public TransferDisplay {
 public:
  void start() override { add("start"); }
  void new_file() override { add("new file"); }
  void show_file_name(std::string_view name, std::string_view as_name,
                      Direction direction) override;
  void update_bytes(uint64_t bytes_transferred, uint64_t percent_divisor) override;
  void show_packet_count(uint16_t count) override;
  void show_retry_count(uint16_t count) override;
  void show_packet_length(size_t length) override { add("packet length " + std::to_string(length)); }
  void show_error(std::string_view text, InRemote in_remote) override;
  void show_warning(std::string_view text, InRemote in_remote) override;
  void show_interrupt_notice(uint8_t interrupt_flag) override;
  void show_non_ascii_warning() override { add("non-ascii"); }
  void clear_warning() override { add("clear warning"); }
  void show_in_progress(Direction direction) override;
  void end_of_transfer(Direction direction, Outcome outcome) override;
  void show_debug_packet(Direction direction, std::span<const uint8_t> chars, size_t hide_from,
                         size_t hide_to) override;

  const std::vector<std::string>& calls() const { return calls_; }
  // The calls that start with the prefix.
  std::vector<std::string> calls_of(std::string_view prefix) const;
  void clear() { calls_.clear(); }

 private:
  void add(std::string call) { calls_.push_back(std::move(call)); }
  std::vector<std::string> calls_;
};

}  // namespace tolvar::testing
