/*
 * Plays a serial line in memory. Written bytes collect in sent_ and also go to a joined peer's
 * queue and a scripted host, while reads drain the line's own queue. Tests plant failures as
 * reason strings, where an empty string means no failure. A planted loss shows at the next write,
 * read or DTR change, closes the line and lasts until a successful open clears it.
 */
#include "tests/support/memory_line.h"

namespace tolvar::testing {

bool MemoryLine::open(std::string& reason) {
  if (!refuse_.empty() && refusals_left_ != 0) {
    reason = refuse_;
    // A count of -1 never reaches zero, so that refusal stays. With 2, two opens fail and the
    // third succeeds.
    if (refusals_left_ > 0 && --refusals_left_ == 0) refuse_.clear();
    return false;
  }
  open_ = true;
  vanish_.clear();
  ++opens_;
  return true;
}

bool MemoryLine::set_hardware_flow(bool on, std::string& reason) {
  if (!refuse_flow_.empty()) {
    reason = refuse_flow_;
    return false;
  }
  hardware_flow_ = on;
  return true;
}

std::optional<ModemLines> MemoryLine::modem_lines() {
  if (!open_) return std::nullopt;
  return modem_;
}

SerialLine::Io MemoryLine::set_dtr(bool up, std::string& reason) {
  if (!vanish_.empty()) {
    reason = vanish_;
    open_ = false;
    return Io::kLost;
  }
  if (!modem_) return SerialLine::set_dtr(up, reason);
  modem_->dtr = up;
  if (on_dtr_) on_dtr_(up);
  return Io::kOk;
}

bool MemoryLine::set_speed(uint32_t bps, std::string& reason) {
  if (!open_) {
    reason = "is not open";
    return false;
  }
  if (fastest_ != 0 && bps > fastest_) {
    reason = "cannot run at " + std::to_string(bps) + " baud";
    return false;
  }
  speed_ = bps;
  return true;
}

SerialLine::Io MemoryLine::write(uint8_t byte, Millis, std::string& reason) {
  if (!vanish_.empty()) {
    reason = vanish_;
    open_ = false;
    return Io::kLost;
  }
  if (!open_) {
    reason = "is not open";
    return Io::kLost;
  }
  // Returning before the byte is recorded keeps a retried byte from appearing twice in sent_.
  if (stalled_) return Io::kNotReady;
  sent_ += static_cast<char>(byte);
  if (peer_ != nullptr) peer_->incoming_.push_back(byte);
  if (host_) host_(byte);
  return Io::kOk;
}

SerialLine::Io MemoryLine::read(std::span<uint8_t> buf, size_t& got, std::string& reason) {
  got = 0;
  if (!vanish_.empty()) {
    reason = vanish_;
    open_ = false;
    return Io::kLost;
  }
  // An empty queue leaves got at 0 and still returns kOk, so silence is not taken for a loss.
  while (got < buf.size() && !incoming_.empty()) {
    buf[got++] = incoming_.front();
    incoming_.pop_front();
  }
  return Io::kOk;
}

bool MemoryLine::send_break(std::string& reason) {
  if (!open_) {
    reason = "is not open";
    return false;
  }
  ++breaks_;
  return true;
}

void MemoryLine::host_send(std::string_view bytes) {
  for (char c : bytes) incoming_.push_back(static_cast<uint8_t>(c));
}

std::string MemoryLine::take_sent() {
  std::string out;
  out.swap(sent_);
  return out;
}

void MemoryLine::join(MemoryLine& a, MemoryLine& b) {
  a.peer_ = &b;
  b.peer_ = &a;
}

}  // namespace tolvar::testing
