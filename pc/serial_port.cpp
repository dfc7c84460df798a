#include "pc/serial_port.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "pc/platform.h"

namespace tolvar {

SerialPort::SerialPort(Platform& platform, Settings& settings, SerialLine& com1, SerialLine& com2)
    : platform_(platform),
      settings_(settings),
      com1_(com1),
      com2_(com2),
      break_line_(&current_line()) {
  platform_.set_line_service(this);
}

SerialPort::~SerialPort() {
  platform_.set_line_service(nullptr);
}

void SerialPort::report(std::string_view reason) {
  std::string text = "\r\n?";
  text += port_name();
  text += " line ";
  text += current_line().name();
  text += ' ';
  text += reason;
  platform_.console().out(text);
}

SerialPort::Opened SerialPort::open_line(bool quiet) {
  SerialLine& line = current_line();
  if (line.is_open()) return Opened::kOpen;
  platform_.set_host_terminal_emulated(settings_.heath19);
  std::string reason;
  if (!line.open(reason)) {
    Opened result = Opened::kRefused;
    if (reason.empty() && line.open_pending() != SerialLine::Pending::kNone)
      result = await_open(line, reason);
    if (result != Opened::kOpen) {
      if (!quiet || result == Opened::kGivenUp) report(reason);
      return result;
    }
  }
  take_record(line);
  return Opened::kOpen;
}

void SerialPort::take_record(SerialLine& line) {
  // A line opened again after it was lost gets the speed the port had.
  const PortRecord& rec = settings_.current_port();
  std::string reason;
  if (rec.baud_index < kBaudRates.size() && kBaudRates[rec.baud_index].settable &&
      line.speed() != kBaudRates[rec.baud_index].bps) {
    if (!line.set_speed(kBaudRates[rec.baud_index].bps, reason)) report(reason);
  }
  if (rec.rts_cts && !line.set_hardware_flow(true, reason)) report(reason);
}

bool SerialPort::replugs() const {
  const SerialLine& line = settings_.port == 1 ? com1_ : com2_;
  return line.may_return() && !line.speed_is_setting();
}

bool SerialPort::try_replug() {
  SerialLine& line = current_line();
  if (!lost_ || !replugs()) return false;
  std::string reason;
  if (!line.open(reason)) return false;  // not back yet: nothing to say
  take_record(line);
  lost_ = false;
  host_stopped_ = false;
  xoff_sent_ = false;
  port_flush();
  note_line_speed();
  return true;
}

SerialPort::Opened SerialPort::await_open(SerialLine& line, std::string& reason) {
  constexpr uint8_t kCtrlC = 0x03;
  Console& con = platform_.console();
  if (line.open_pending() == SerialLine::Pending::kReadable) {
    con.out("\r\n");
    con.out(port_name());
    con.out(" line ");
    con.out(line.name());
    con.out(" is waiting for a connection (Ctrl-C gives up)");
  }
  const uint64_t breaks = platform_.breaks();
  opening_ = &line;
  Opened result = Opened::kGivenUp;
  for (;;) {
    // Other keys typed meanwhile are not the line's business: dropped, so
    // that they do not end every wait at once.
    bool typed_ctrl_c = false;
    while (std::optional<KeyEvent> key = platform_.poll_key(WaitKeys::kInterrupts))
      typed_ctrl_c = typed_ctrl_c || key->ascii == kCtrlC;
    if (typed_ctrl_c || platform_.breaks() != breaks) {
      reason = "got no connection: the wait was given up";
      break;
    }
    platform_.wait_input(WaitKeys::kInterrupts, std::nullopt);
    if (platform_.breaks() != breaks) continue;
    if (line.open(reason)) {
      result = Opened::kOpen;
      break;
    }
    if (!reason.empty() || line.open_pending() == SerialLine::Pending::kNone) {
      result = Opened::kRefused;
      break;
    }
  }
  opening_ = nullptr;
  if (result != Opened::kOpen) line.close();
  return result;
}

bool SerialPort::await_return() {
  constexpr uint8_t kCtrlC = 0x03;
  SerialLine& line = current_line();
  if (installed_ || !line.may_return()) return installed_;
  const uint64_t breaks = platform_.breaks();
  for (bool said = false;; said = true) {
    switch (open_line(said)) {
      case Opened::kOpen:
        return port_setup();
      case Opened::kGivenUp:
        return false;
      case Opened::kRefused:
        break;
    }
    if (!said) {
      Console& con = platform_.console();
      con.out("\r\n");
      con.out(port_name());
      con.out(" line ");
      con.out(line.name());
      con.out(": waiting for it to come back (Ctrl-C gives up)");
    }
    const Millis until = platform_.now() + kRetryTime;
    while (platform_.now() < until) {
      bool typed_ctrl_c = false;
      while (std::optional<KeyEvent> key = platform_.poll_key(WaitKeys::kInterrupts))
        typed_ctrl_c = typed_ctrl_c || key->ascii == kCtrlC;
      if (typed_ctrl_c || platform_.breaks() != breaks) return false;
      platform_.wait_input(WaitKeys::kInterrupts, until);
    }
  }
}

void SerialPort::lose_line(std::string_view reason) {
  current_line().close();
  lost_ = true;
  ++losses_;
  report(reason);
}

bool SerialPort::port_setup() {
  if (installed_) return true;
  lost_ = false;
  outpaced_ = false;
  switch (open_line()) {
    case Opened::kOpen:
      break;
    case Opened::kRefused:
      ++setup_refusals_;
      return false;
    case Opened::kGivenUp:
      ++setup_give_ups_;
      return false;
  }
  note_line_speed();
  port_flush();
  installed_ = true;
  return true;
}

void SerialPort::port_restore() {
  send_held();
  installed_ = false;
}

void SerialPort::port_flush() {
  put_ = take_ = 0;
  count_ = 0;
  quiet_since_ = -1;
  if (hint_ != nullptr) hint_->reset();
}

void SerialPort::note_line_speed() {
  SerialLine& line = current_line();
  line_bps_ = line.is_open() && line.keeps_speed() ? line.speed() : 0;
}

void SerialPort::send_held() {
  SerialLine& line = current_line();
  if (!line.is_open()) return;
  std::string reason;
  if (line.flush(reason) == SerialLine::Io::kLost) lose_line(reason);
}

bool SerialPort::outpaced_since_quiet(size_t got) const {
  const uint16_t index = settings_.current_port().baud_index;
  if (quiet_since_ < 0 || index >= kBaudRates.size()) return false;
  const Millis spent = platform_.now() - quiet_since_ + 1;
  const size_t could = static_cast<size_t>(spent * kBaudRates[index].bps / 10'000) + 4;
  return got > quiet_there_ + could;
}

int64_t SerialPort::quiet_time() {
  if (hint_ == nullptr || outpaced_ || count_ != 0 || !wants_input()) {
    quiet_since_ = -1;
    return 0;
  }
  const size_t needed = hint_->still_to_come();
  if (needed <= 1) {
    quiet_since_ = -1;
    return 0;
  }
  const uint16_t index = settings_.current_port().baud_index;
  // Only where the characters come at the speed the port is set to.
  if (index >= kBaudRates.size() || !kBaudRates[index].settable ||
      line_bps_ != kBaudRates[index].bps) {
    quiet_since_ = -1;
    return 0;
  }
  const size_t there = current_line().waiting_input();
  // The wait may ask again before the line is read (its poll ended early:
  // the screen was drawn, a deadline came): the time the line has been left
  // alone runs on from the first asking, and what came meanwhile counts
  // against its speed.
  if (outpaced_since_quiet(there)) {
    outpaced_ = true;
    quiet_since_ = -1;
    return 0;
  }
  // The last few are waited for on the line, so that the reader has the
  // packet's end as soon as it is there, not when a timer says it should be.
  // (A time the line was left alone stays open: the read that comes next
  // still measures what came in it.)
  constexpr size_t kLastOnTheLine = 3;
  if (there + kLastOnTheLine >= needed) return 0;
  // A slice of the time at most, so that a line that brings characters
  // faster than its speed says is found out (service) before it costs much.
  constexpr size_t kSlice = 16;
  const size_t chars = std::min(needed - there - kLastOnTheLine, kSlice);
  // Ten bits a character; never longer than the bounded waits.
  constexpr int64_t kLongest = kWaitTime * 1000;
  const int64_t us = static_cast<int64_t>(chars) * 10'000'000 / kBaudRates[index].bps;
  if (quiet_since_ < 0) {
    quiet_since_ = platform_.now();
    quiet_there_ = there;
  }
  return us < kLongest ? us : kLongest;
}

bool SerialPort::wants_input() const {
  if (!installed_ || in_handler_ || count_ >= kRingSize) return false;
  const SerialLine& line = settings_.port == 1 ? com1_ : com2_;
  return line.is_open();
}

int SerialPort::wait_handle() const {
  if (opening_ != nullptr) return opening_->wait_handle();
  if (!wants_input()) return -1;
  return (settings_.port == 1 ? com1_ : com2_).wait_handle();
}

void SerialPort::before_wait() {
  send_held();
}

bool SerialPort::wants_room() const {
  return opening_ != nullptr && opening_->open_pending() == SerialLine::Pending::kWritable;
}

bool SerialPort::ready() const {
  return wants_input() && (settings_.port == 1 ? com1_ : com2_).holds_input();
}

bool SerialPort::service() {
  if (opening_ != nullptr) return true;  // the open has moved on: its wait ends
  if (!wants_input()) return false;
  // Only what the ring can take is read; the rest waits in the line. With
  // flow control a read fills the ring only up to the XOFF mark, so a
  // program that keeps taking characters never stops the host; once the
  // ring stands at the mark (nothing is taken), the next read goes beyond
  // it and the XOFF goes out.
  std::array<uint8_t, kRingSize> buf;
  size_t room = kRingSize - count_;
  if (settings_.current_port().flow_control && count_ < kFlowLimit) room = kFlowLimit - count_;
  size_t got = 0;
  std::string reason;
  SerialLine::Io io = current_line().read(std::span(buf.data(), room), got, reason);
  receive(std::span(buf.data(), got));
  // After the line was left alone: more came than its speed can bring in
  // that time (a pseudo-terminal's far end, say, with a speed that is only
  // a setting), so the waits stop leaving it alone.
  if (outpaced_since_quiet(got)) outpaced_ = true;
  quiet_since_ = -1;
  if (io == SerialLine::Io::kLost) {
    lose_line(reason);
    return true;
  }
  return got > 0;
}

void SerialPort::receive(std::span<uint8_t> bytes) {
  const PortRecord& rec = settings_.current_port();
  const bool flow = rec.flow_control;
  const uint8_t xoff = rec.xoff_char();
  const uint8_t xon = rec.xon_char();
  // The ring's counts in locals while the loop runs (its byte stores could
  // be to anything, as far as the compiler knows); back in place around the
  // XOFF, which goes out through the line and may lose it.
  size_t put = put_;
  size_t count = count_;
  size_t kept = 0;  // what went into the ring, moved up to the front for the hint
  for (const uint8_t byte : bytes) {
    if (byte == 0x00 || (byte & 0x7F) == 0x7F) continue;  // NUL, DEL and FFh never reach a reader
    if (flow) {
      // Compared on all 8 bits, as received. A flow character of 0 is none,
      // and NUL was dropped above.
      if (byte == xoff) {
        host_stopped_ = true;
        continue;
      }
      if (byte == xon) {
        host_stopped_ = false;
        continue;
      }
    }
    if (count >= kRingSize) {
      ++dropped_;  // a full ring keeps what it has
      continue;
    }
    ring_[put] = byte;
    put = (put + 1) % kRingSize;
    ++count;
    bytes[kept++] = byte;
    if (flow && !xoff_sent_ && count > kFlowLimit && xoff != 0) {
      put_ = put;
      count_ = static_cast<uint16_t>(count);
      in_handler_ = true;
      send_flow(xoff);
      in_handler_ = false;
      xoff_sent_ = true;
      put = put_;
      count = count_;
    }
  }
  put_ = put;
  count_ = static_cast<uint16_t>(count);
  if (hint_ != nullptr && kept > 0) hint_->take_run(bytes.first(kept));
}

void SerialPort::port_resume() {
  const PortRecord& rec = settings_.current_port();
  if (rec.flow_control && xoff_sent_ && count_ < kFlowLimit) {
    send_flow(rec.xon_char());
    xoff_sent_ = false;
  }
}

std::optional<PortChar> SerialPort::port_input() {
  port_resume();
  if (count_ == 0) return std::nullopt;
  uint8_t ch = ring_[take_];
  take_ = (take_ + 1) % kRingSize;
  --count_;
  return PortChar{ch, count_};
}

size_t SerialPort::port_input(std::span<uint8_t> out) {
  port_resume();
  size_t n = std::min<size_t>(out.size(), count_);
  for (size_t i = 0; i < n; ++i) {
    out[i] = ring_[take_];
    take_ = (take_ + 1) % kRingSize;
  }
  count_ = static_cast<uint16_t>(count_ - n);
  port_resume();  // below the mark now: the XON goes out at once
  return n;
}

size_t SerialPort::port_input_until(std::span<uint8_t> out, uint8_t stop) {
  port_resume();
  size_t n = 0;
  while (n < out.size() && count_ > 0) {
    // The ring's characters in one piece: up to its end, at most.
    const size_t run = std::min({out.size() - n, static_cast<size_t>(count_), kRingSize - take_});
    const uint8_t* from = ring_.data() + take_;
    const void* at = std::memchr(from, stop, run);
    const size_t k =
        at != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(at) - from) + 1 : run;
    std::memcpy(out.data() + n, from, k);
    n += k;
    take_ = (take_ + k) % kRingSize;
    count_ = static_cast<uint16_t>(count_ - k);
    if (at != nullptr) break;
  }
  port_resume();  // below the mark now: the XON goes out at once
  return n;
}

bool SerialPort::port_output(uint8_t ch) {
  return send(ch);
}

bool SerialPort::port_output(std::span<const uint8_t> chars) {
  // A host XOFF can only arrive in a wait, so one wait before the first
  // character covers them all.
  wait_while_host_stopped();
  SerialLine& line = current_line();
  if (!line.is_open()) return false;
  std::string reason;
  SerialLine::Io io = SerialLine::Io::kOk;
  if (settings_.current_port().parity == kParityNone) {
    io = line.write_run(chars, kWaitTime, reason);
  } else {
    std::array<uint8_t, 128> piece;
    while (!chars.empty() && io == SerialLine::Io::kOk) {
      const size_t n = std::min(chars.size(), piece.size());
      for (size_t i = 0; i < n; ++i) piece[i] = apply_parity(chars[i]);
      io = line.write_run(std::span<const uint8_t>(piece.data(), n), kWaitTime, reason);
      chars = chars.subspan(n);
    }
  }
  if (io == SerialLine::Io::kLost) lose_line(reason);
  return io == SerialLine::Io::kOk;
}

bool SerialPort::send(uint8_t ch) {
  wait_while_host_stopped();
  return write_char(ch);
}

void SerialPort::wait_while_host_stopped() {
  if (!settings_.current_port().flow_control || !host_stopped_) return;
  // The host's XON can only arrive through the receive handler; inside
  // the handler it cannot, so there the wait would only run out.
  if (!in_handler_) {
    Millis deadline = platform_.now() + kWaitTime;
    while (host_stopped_ && platform_.now() < deadline) platform_.wait_for_line(deadline);
  }
  host_stopped_ = false;
}

bool SerialPort::write_char(uint8_t ch) {
  SerialLine& line = current_line();
  if (!line.is_open()) return false;
  std::string reason;
  SerialLine::Io io = line.write(apply_parity(ch), kWaitTime, reason);
  if (io == SerialLine::Io::kLost) lose_line(reason);
  return io == SerialLine::Io::kOk;
}

void SerialPort::send_flow(uint8_t ch) {
  if (send(ch)) send_held();
}

uint8_t SerialPort::apply_parity(uint8_t ch) const {
  uint8_t low = ch & 0x7F;
  bool odd_ones = std::popcount(low) % 2 != 0;
  switch (settings_.current_port().parity) {
    case kParityEven:
      return odd_ones ? (low | 0x80) : low;
    case kParityOdd:
      return odd_ones ? low : (low | 0x80);
    case kParityMark:
      return low | 0x80;
    case kParitySpace:
      return low;
    default:
      return ch;
  }
}

void SerialPort::select_port(uint8_t port) {
  send_held();
  settings_.port = port == 1 ? 1 : 0;
  break_line_ = &current_line();
}

}  // namespace tolvar
