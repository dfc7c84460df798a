// An in-memory serial line for tests. The far end is the test itself (or a
// second MemoryLine joined with join()): bytes the host sends wait in the
// line until the program's line service reads them, bytes the program
// writes are collected, and the line can be made missing, busy, slow or
// lost.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/serial_line.h"

namespace tolvar::testing {

class MemoryLine : public SerialLine {
 public:
  explicit MemoryLine(std::string name) : name_(std::move(name)) {}

  const std::string& name() const override { return name_; }
  bool is_open() const override { return open_; }
  bool open(std::string& reason) override;
  void close() override { open_ = false; }
  uint32_t speed() override { return speed_; }
  bool set_speed(uint32_t bps, std::string& reason) override;
  Io write(uint8_t byte, Millis wait, std::string& reason) override;
  Io read(std::span<uint8_t> buf, size_t& got, std::string& reason) override;
  bool send_break(std::string& reason) override;
  size_t waiting_input() override { return incoming_.size(); }
  bool set_hardware_flow(bool on, std::string& reason) override;
  std::optional<ModemLines> modem_lines() override;
  Io set_dtr(bool up, std::string& reason) override;

  // --- the far end ---
  // Bytes that arrive at the program.
  void host_send(std::string_view bytes);
  size_t pending() const { return incoming_.size(); }
  // Everything the program wrote, and taking it out.
  const std::string& sent() const { return sent_; }
  std::string take_sent();
  int breaks() const { return breaks_; }
  int opens() const { return opens_; }
  // Called with every byte the program writes (a scripted host).
  void on_write(std::function<void(uint8_t)> host) { host_ = std::move(host); }
  // Joins two lines: what one writes arrives at the other.
  static void join(MemoryLine& a, MemoryLine& b);

  // The speed the line has (as the hardware was left before start-up).
  void preset_speed(uint32_t bps) { speed_ = bps; }
  // The line has modem lines (DTR and RTS up, the others as given);
  // `on_dtr` hears each change of DTR.
  void give_modem_lines(ModemLines lines, std::function<void(bool)> on_dtr = {}) {
    modem_ = lines;
    on_dtr_ = std::move(on_dtr);
  }
  // RTS/CTS flow control as the program set it; refused with this reason
  // while it is set.
  bool hardware_flow() const { return hardware_flow_; }
  void refuse_hardware_flow(std::string reason) { refuse_flow_ = std::move(reason); }
  // Speeds above this one are refused, as a device's driver does (0: none is).
  void set_fastest(uint32_t bps) { fastest_ = bps; }
  // Opening fails with this reason while it is set ("" for none), or only
  // the next `times` opens.
  void refuse_open(std::string reason, int times = -1) {
    refuse_ = std::move(reason);
    refusals_left_ = times;
  }
  // The line can be had again after it is lost (a device, a network line).
  bool may_return() const override { return may_return_; }
  void set_may_return(bool on) { may_return_ = on; }
  // The next read or write finds the line gone.
  void vanish(std::string reason = "was lost: Input/output error") { vanish_ = std::move(reason); }
  // Writes find no room (the transmitter never becomes ready).
  void set_stalled(bool on) { stalled_ = on; }
  // Characters come at the line's speed (as on a device).
  bool keeps_speed() const override { return keeps_speed_; }
  void set_keeps_speed(bool on) { keeps_speed_ = on; }

 private:
  std::string name_;
  bool open_ = false;
  uint32_t speed_ = 9600;
  uint32_t fastest_ = 0;
  std::optional<ModemLines> modem_;
  std::function<void(bool)> on_dtr_;
  bool hardware_flow_ = false;
  std::string refuse_flow_;
  std::deque<uint8_t> incoming_;
  std::string sent_;
  int breaks_ = 0;
  int opens_ = 0;
  std::function<void(uint8_t)> host_;
  MemoryLine* peer_ = nullptr;
  std::string refuse_;
  int refusals_left_ = -1;
  bool may_return_ = false;
  std::string vanish_;
  bool stalled_ = false;
  bool keeps_speed_ = false;
};

}  // namespace tolvar::testing
