// The transfer's hint to the waits: from a packet's first two characters,
// MARK and LEN, it knows how many more are on their way (LEN counts them,
// and the end-of-line follows), so the waits can leave a slow line alone
// while they arrive rather than waking for each character. In place on the
// serial port driver while it lives (a transfer command).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/serial_port.h"
#include "settings/settings.h"

namespace tolvar {

class IncomingPacket : public ArrivalHint {
 public:
  IncomingPacket(SerialPort& port, const Settings& settings);
  ~IncomingPacket() override;
  IncomingPacket(const IncomingPacket&) = delete;
  IncomingPacket& operator=(const IncomingPacket&) = delete;

  void take(uint8_t ch) override { take_run(std::span<const uint8_t>(&ch, 1)); }
  void take_run(std::span<const uint8_t> chars) override;
  void reset() override { state_ = State::kBetween; }
  size_t still_to_come() const override;

 private:
  enum class State { kBetween, kAfterMark, kInside };

  SerialPort& port_;
  const Settings& settings_;
  ArrivalHint* previous_;
  State state_ = State::kBetween;
  size_t left_ = 0;  // kInside: the characters of the packet still to come
};

}  // namespace tolvar
