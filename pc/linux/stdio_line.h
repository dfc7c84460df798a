// The line "-": standard input and standard output are the line, as when
// another terminal program runs Tolvar-MS as its file-transfer program with
// its own line on them. A terminal among them is made raw while the line is
// open and put back as it was at close; pipes and sockets are used as they
// are. Their flags are never changed (they are shared with the program that
// started us): every read and write comes after poll says it can be done.
//
// On a terminal the speed is the terminal's; otherwise it is a setting only.
// The end of standard input is a lost line.
//
// Written bytes are held until flush() (the waits call it before they
// sleep) or until 4096 are held, and go out in as few writes as the output
// takes without blocking: a pipe takes up to PIPE_BUF once poll says it has
// room, a terminal 256 (less than a terminal queues before it says it has
// room), a socket what it has room for (sent without waiting); so a packet
// is one write, not one for each of its characters.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "pc/serial_line.h"

namespace tolvar::linux_pc {

inline constexpr const char* kStdioLineName = "-";

class StdioLine : public SerialLine {
 public:
  static constexpr uint32_t kStartSpeed = 9600;

  // The descriptors are 0 and 1 in the program; tests give others.
  explicit StdioLine(int in_fd = 0, int out_fd = 1);
  ~StdioLine() override;
  StdioLine(const StdioLine&) = delete;
  StdioLine& operator=(const StdioLine&) = delete;

  const std::string& name() const override { return name_; }
  bool is_open() const override { return open_; }
  bool open(std::string& reason) override;
  void close() override;
  uint32_t speed() override;
  bool set_speed(uint32_t bps, std::string& reason) override;
  Io write(uint8_t byte, Millis wait, std::string& reason) override;
  Io write_run(std::span<const uint8_t> bytes, Millis wait, std::string& reason) override;
  Io flush(std::string& reason) override;
  Io read(std::span<uint8_t> buf, size_t& got, std::string& reason) override;
  bool send_break(std::string& reason) override;
  int wait_handle() const override { return open_ ? in_ : -1; }
  bool speed_is_setting() const override { return !in_is_tty_; }

 private:
  std::string name_ = kStdioLineName;
  int in_;
  int out_;
  bool in_is_tty_;
  bool out_is_other_tty_;  // standard output is a terminal other than standard input's
  bool open_ = false;
  uint32_t speed_ = kStartSpeed;
  bool out_is_socket_;
  size_t out_piece_;  // the most one write() gives the output once it has room
  // Written and not yet sent; the wait for room that the last write gave.
  static constexpr size_t kWriteAhead = 4096;
  std::array<uint8_t, kWriteAhead> behind_{};
  size_t behind_size_ = 0;
  Millis behind_wait_ = 0;
  Io lost_output(int err, std::string& reason);
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace tolvar::linux_pc
