// spack and rpack over the serial line: one packet onto the line, one
// packet off it. They are the only protocol routines that touch the line,
// the keyboard and the clock during a transfer. rpack also carries the
// interruption keys into the transfer and measures the packet timeout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "files/transfer_display.h"
#include "pc/platform.h"
#include "pc/serial_port.h"
#include "protocol/long_packet.h"
#include "protocol/packet.h"
#include "protocol/packet_channel.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

class PacketIo : public PacketChannel {
 public:
  // A received line holds at most 96 characters before its end-of-line;
  // while long packets are in use, the agreed length and what a long
  // packet costs besides its data.
  static constexpr size_t kLineSize = 97;
  static constexpr size_t kLongLineSize = extension::kMaxLongLength + long_packet::kOverhead;
  // What the packet built for the line holds at most.
  static constexpr size_t kPacketSize = extension::kMaxLongLength + long_packet::kOverhead;

  PacketIo(Platform& platform, const Settings& settings, SerialPort& port, TransferState& transfer,
           TransferDisplay& display);

  bool spack(const Packet& packet) override;
  bool send_error(std::string_view text, uint8_t check_type) override;
  Received rpack(uint8_t check_type) override;
  // One received character, parity stripped; nothing on a timeout, Enter,
  // ^C or a lost line.
  std::optional<uint8_t> get_char();

  // The line as last collected by rpack, end-of-line included.
  std::span<const uint8_t> line() const { return {line_.data(), line_length_}; }

 private:
  // ^E: the E packet, protocol state 'A'.
  void user_intervention(uint8_t check_type);

  Platform& platform_;
  const Settings& settings_;
  SerialPort& port_;
  TransferState& transfer_;
  TransferDisplay& display_;

  // The line a received packet may fill now.
  size_t line_bound() const;
  // How long that many characters take at the port's speed.
  Millis line_time(size_t chars) const;

  std::array<uint8_t, kPacketSize + 1> packet_{};  // outgoing, and a terminator
  std::array<uint8_t, kLongLineSize + 1> line_{};  // incoming, and a terminator
  size_t line_length_ = 0;
  uint8_t last_seq_ = 0;
  // What the wait for the answer to the long packet just sent adds to the
  // timeout: the packet's time on the line, which begins when it has left us.
  Millis answer_extra_ = 0;  // of the last packet sent or received
};

}  // namespace tolvar
