// The lines of the Linux platform.
//
// A device path (/dev/ttyUSB0, /dev/serial/by-id/..., a pty slave), with an
// optional "@SPEED": opened with O_NOCTTY, taken for exclusive use (flock,
// and a UUCP lock file LCK..NAME in /var/lock when that directory is
// writable; stale locks of dead processes are removed), raw, 8 data bits,
// no parity, 1 stop bit, CLOCAL, DTR and RTS up while open. Its settings
// are put back when it is closed.
//
// "pty:COMMAND": COMMAND runs under /bin/sh on a new pseudo-terminal whose
// master is the line, with TERM=h19-tolvar (the project's own entry, see
// private_terminfo.h) and a 24 x 80 window; the line starts at 9600 baud. The program ending is
// like a line that is unplugged.
//
// Written bytes are held until flush() (the waits call it before they
// sleep) or until 4096 are held, and go out in one write: a packet is one
// write, not one for each of its characters.
//
// A wait on wait_handle() begins with flush(). A read made just after a
// read that emptied the device (within 1 ms, with no flush() between: a
// look at the line between two waits) takes the device as still empty and
// asks it nothing; what came meanwhile is read after the next wait.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>
#include <string>

#include "pc/linux/private_terminfo.h"
#include "pc/serial_line.h"

namespace tolvar::linux_pc {

// What a line's name says.
struct LineSpec {
  enum class Kind { kDevice, kPty } kind = Kind::kDevice;
  std::string path;     // the device path (kDevice)
  uint32_t speed = 0;   // from "@SPEED"; 0: keep the line's speed
  std::string command;  // kPty
  std::string error;    // a name that cannot be used: why
};
LineSpec parse_line_name(const std::string& name);

inline constexpr int kPtyRows = 24;
inline constexpr int kPtyCols = 80;
inline constexpr uint32_t kPtyStartSpeed = 9600;
// How long a new pty host is given to start before the line is used (ms).
inline constexpr int kHostStartWait = 300;

class LinuxLine : public SerialLine {
 public:
  // pty: hosts get their terminal description from `terminfo` (the
  // platform's); without one the line keeps its own.
  explicit LinuxLine(std::string name, PrivateTerminfo* terminfo = nullptr);
  ~LinuxLine() override;
  LinuxLine(const LinuxLine&) = delete;
  LinuxLine& operator=(const LinuxLine&) = delete;

  const std::string& name() const override { return name_; }
  bool is_open() const override { return fd_ >= 0; }
  bool open(std::string& reason) override;
  void close() override;
  uint32_t speed() override;
  bool set_speed(uint32_t bps, std::string& reason) override;
  Io write(uint8_t byte, Millis wait, std::string& reason) override;
  Io write_run(std::span<const uint8_t> bytes, Millis wait, std::string& reason) override;
  Io flush(std::string& reason) override;
  Io read(std::span<uint8_t> buf, size_t& got, std::string& reason) override;
  bool send_break(std::string& reason) override;
  bool set_hardware_flow(bool on, std::string& reason) override;
  std::optional<ModemLines> modem_lines() override;
  Io set_dtr(bool up, std::string& reason) override;
  int wait_handle() const override { return fd_; }
  bool holds_input() const override { return ahead_used_ < ahead_size_; }
  size_t waiting_input() override;
  bool keeps_speed() const override { return spec_.kind == LineSpec::Kind::kDevice; }
  bool may_return() const override { return spec_.kind == LineSpec::Kind::kDevice; }
  // A pty: host is started when the line is first used, not for the speed
  // the program reads at start: until then its speed is a setting, given to
  // the host's terminal when it starts (so the host also gets the terminal
  // type the settings made by then ask for).
  bool speed_is_setting() const override {
    return spec_.kind == LineSpec::Kind::kPty && fd_ < 0;
  }

  // The host program of a pty line (0 when none runs).
  pid_t host_pid() const { return child_; }

 private:
  bool open_device(std::string& reason);
  bool open_pty(std::string& reason);
  void await_host(int master);
  Io lost(int err, std::string& reason);

  std::string name_;
  LineSpec spec_;
  std::unique_ptr<PrivateTerminfo> own_terminfo_;
  PrivateTerminfo* terminfo_;
  int fd_ = -1;
  pid_t child_ = 0;
  uint32_t pty_speed_ = kPtyStartSpeed;  // for the next pty host
  // Read ahead: the device is read in large pieces, handed out as asked.
  static constexpr size_t kReadAhead = 16384;
  std::array<uint8_t, kReadAhead> ahead_{};
  size_t ahead_size_ = 0;
  size_t ahead_used_ = 0;
  bool read_nothing_ = false;  // the last read found nothing to read
  // When a read last emptied the device (monotonic ns; -1: none since the
  // last flush(), which the waits call before they sleep), and how long
  // after it another read takes the device as still empty.
  int64_t emptied_at_ = -1;
  static constexpr int64_t kJustEmptied = 1000000;
  // Written and not yet sent; the wait for room that the last write gave.
  static constexpr size_t kWriteAhead = 4096;
  std::array<uint8_t, kWriteAhead> behind_{};
  size_t behind_size_ = 0;
  Millis behind_wait_ = 0;
  std::string lock_file_;  // our UUCP lock file, when we made one
  struct Saved;
  std::unique_ptr<Saved> saved_;  // the device's settings before we opened it
};

}  // namespace tolvar::linux_pc
