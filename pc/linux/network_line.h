// Network lines: a serial line reached over TCP (a terminal server, a
// virtual machine's serial port on a socket, another Tolvar-MS).
//
// "tcp:HOST:PORT" connects to HOST (a name, an IPv4 address or an IPv6
// address in brackets) when a command first uses the line. "tcp-listen:PORT"
// listens on the loopback interface (127.0.0.1) only; "tcp-listen:ADDRESS:PORT"
// on that address ("0.0.0.0" every IPv4 address, "[::]" every address). It
// waits for one partner to connect, then stops listening. Either way the connection
// has TCP_NODELAY, so packets leave at once; when it drops, or the other
// end closes it, the line is lost like an unplugged device and the next
// command that uses the line connects (or listens) again.
//
// The speed is a setting only: the network has none. BREAK does nothing.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "pc/serial_line.h"

namespace tolvar::linux_pc {

struct NetworkSpec {
  bool listen = false;
  std::string host;   // tcp: the host; tcp-listen: the address, empty for all
  std::string port;   // digits
  std::string error;  // a name that cannot be used: why
};
// Whether `name` is of a network line's form ("tcp:" or "tcp-listen:").
bool is_network_line_name(const std::string& name);
NetworkSpec parse_network_name(const std::string& name);

class NetworkLine : public SerialLine {
 public:
  static constexpr uint32_t kStartSpeed = 9600;

  explicit NetworkLine(std::string name);
  ~NetworkLine() override;
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  const std::string& name() const override { return name_; }
  bool is_open() const override { return fd_ >= 0; }
  bool open(std::string& reason) override;
  void close() override;
  uint32_t speed() override { return speed_; }
  bool set_speed(uint32_t bps, std::string&) override {
    speed_ = bps;
    return true;
  }
  Io write(uint8_t byte, Millis wait, std::string& reason) override;
  Io write_run(std::span<const uint8_t> bytes, Millis wait, std::string& reason) override;
  Io flush(std::string& reason) override;
  Io read(std::span<uint8_t> buf, size_t& got, std::string& reason) override;
  bool send_break(std::string&) override { return true; }
  int wait_handle() const override { return fd_ >= 0 ? fd_ : pending_fd_; }
  Pending open_pending() const override { return pending_; }
  bool speed_is_setting() const override { return true; }
  bool may_return() const override { return true; }
  std::string partner() const override { return partner_; }

 private:
  bool start_listening(std::string& reason);
  bool take_partner(std::string& reason);
  // Starts connecting to the next address; false when none is left.
  bool connect_next(std::string& reason);
  bool finish_connect(std::string& reason);
  void connected(int fd);
  void drop_pending();
  Io lost(int err, std::string& reason);
  Io send_held(Millis wait, std::string& reason);
  static constexpr Millis kFlushWait = 250;

  std::string name_;
  NetworkSpec spec_;
  uint32_t speed_ = kStartSpeed;
  int fd_ = -1;          // the connection
  std::string partner_;  // its far end's address and port
  // Bytes written and not sent yet: a packet goes out in one segment.
  static constexpr size_t kHeldMax = 4096;
  std::array<uint8_t, kHeldMax> held_{};
  size_t held_size_ = 0;
  int pending_fd_ = -1;  // the listening socket, or the socket connecting
  Pending pending_ = Pending::kNone;
  struct Addresses;
  std::unique_ptr<Addresses> addresses_;  // what is left to try while connecting
};

}  // namespace tolvar::linux_pc
