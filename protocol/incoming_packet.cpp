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

void IncomingPacket::take_run(std::span<const uint8_t> chars) {
  // With parity the eighth bit is the line's; rpack strips it the same way.
  const uint8_t mask = settings_.current_port().parity != kParityNone ? 0x7F : 0xFF;
  const uint8_t mark = settings_.receive.start_of_packet;
  const uint8_t end_of_line = settings_.receive_end_of_line;
  State state = state_;
  size_t left = left_;
  for (uint8_t ch : chars) {
    ch &= mask;
    // A MARK starts a packet wherever it comes: it never appears inside one.
    if (ch == mark) {
      state = State::kAfterMark;
      continue;
    }
    switch (state) {
      case State::kBetween:
        break;
      case State::kAfterMark: {
        const int len = from_number_char(ch);
        if (len < 3 || len > kMaxLen) {
          state = State::kBetween;  // no length to go by
          break;
        }
        state = State::kInside;
        left = static_cast<size_t>(len) + 1;  // and the end-of-line
        break;
      }
      case State::kInside:
        if (--left == 0 || ch == end_of_line) state = State::kBetween;
        break;
    }
  }
  state_ = state;
  left_ = left;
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
