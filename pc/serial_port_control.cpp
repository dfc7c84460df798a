// The serial port driver's control of the line itself: BREAK, the speed,
// RTS/CTS flow control and the hang-up (DTR).
#include <string>

#include "pc/platform.h"
#include "pc/serial_port.h"

namespace tolvar {

bool SerialPort::port_break() {
  SerialLine& line = *break_line_;
  if (!line.is_open()) return false;
  std::string reason;
  // What was sent before the BREAK goes before it.
  if (line.flush(reason) == SerialLine::Io::kLost) {
    if (&line == &current_line()) lose_line(reason);
    return false;
  }
  if (line.send_break(reason)) return true;
  if (&line == &current_line()) lose_line(reason);
  return false;
}

void SerialPort::set_baud(uint16_t previous_index) {
  PortRecord& rec = settings_.current_port();
  if (rec.baud_index >= kBaudRates.size() || !kBaudRates[rec.baud_index].settable) {
    rec.baud_index = previous_index;
    platform_.console().out("\r\nUnimplemented baud rate");
    return;
  }
  uint32_t bps = kBaudRates[rec.baud_index].bps;
  std::string reason;
  send_held();  // what was sent goes at the speed it was sent at
  SerialLine& line = current_line();
  if (!(line.speed_is_setting() || ensure_open()) || !line.set_speed(bps, reason)) {
    // The speed is not in force, so the record keeps the one that is.
    if (!reason.empty()) report(reason);
    rec.baud_index = previous_index;
  }
  note_line_speed();
}

bool SerialPort::set_hardware_flow(bool on) {
  PortRecord& rec = settings_.current_port();
  SerialLine& line = current_line();
  std::string reason;
  if (line.is_open() && on != rec.rts_cts) {
    send_held();
    if (!line.set_hardware_flow(on, reason)) {
      report(reason);
      return false;
    }
  }
  rec.rts_cts = on;
  return true;
}

SerialPort::HangUp SerialPort::hang_up(bool say_missing) {
  SerialLine& line = current_line();
  send_held();  // what was sent goes before the hang-up
  std::string reason;
  SerialLine::Io io = line.set_dtr(false, reason);
  if (io == SerialLine::Io::kOk) {
    const Millis until = platform_.now() + kHangUpTime;
    while (platform_.now() < until && !lost_) platform_.wait_for_line(until);
    if (lost_) return HangUp::kLost;
    io = line.set_dtr(true, reason);
    if (io == SerialLine::Io::kOk) return HangUp::kDone;
  }
  if (io == SerialLine::Io::kLost) {
    lose_line(reason);
    return HangUp::kLost;
  }
  if (say_missing) {
    report(reason);
  } else {
    platform_.console().bell();
  }
  return HangUp::kNoModemLines;
}

void SerialPort::read_baud() {
  PortRecord& rec = settings_.current_port();
  // A network line is not connected before a command uses it. A line that
  // cannot be opened has had its message: it has no speed to warn about.
  if (!current_line().speed_is_setting()) {
    switch (open_line()) {
      case Opened::kOpen:
        break;
      case Opened::kRefused:
        ++setup_refusals_;
        return;
      case Opened::kGivenUp:
        ++setup_give_ups_;
        return;
    }
  }
  if (std::optional<uint16_t> index = baud_index_of(current_line().speed())) {
    rec.baud_index = *index;
    return;
  }
  platform_.console().out("\r\n?Warning: Unrecognized baud rate");
}

}  // namespace tolvar
