#include "protocol/incoming_packet.h"

#include "protocol/packet.h"

namespace tolvar {

IncomingPacket::IncomingPacket(SerialPort& port, const Settings& settings)
    : port_(port), settings_(settings), previous_(port.arrival_hint()) {
  port_.set_arrival_hint(this);
}

IncomingPacket::~IncomingPacket() {
  port_.set_arrival_hint(previous_);
}

void IncomingPacket::take(uint8_t ch) {
  // With parity the eighth bit is the line's; rpack strips it the same way.
  if (settings_.current_port().parity != kParityNone) ch &= 0x7F;
  // A MARK starts a packet wherever it comes: it never appears inside one.
  if (ch == settings_.receive.start_of_packet) {
    state_ = State::kAfterMark;
    return;
  }
  switch (state_) {
    case State::kBetween:
      return;
    case State::kAfterMark: {
      const int len = from_number_char(ch);
      if (len < 3 || len > kMaxLen) {
        state_ = State::kBetween;  // no length to go by
        return;
      }
      state_ = State::kInside;
      left_ = static_cast<size_t>(len) + 1;  // and the end-of-line
      return;
    }
    case State::kInside:
      if (--left_ == 0 || ch == settings_.receive_end_of_line) state_ = State::kBetween;
      return;
  }
}

size_t IncomingPacket::still_to_come() const {
  switch (state_) {
    case State::kAfterMark:
      return 1;
    case State::kInside:
      return left_;
    case State::kBetween:
      break;
  }
  return 0;
}

}  // namespace tolvar
