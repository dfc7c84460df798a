// spack and rpack: one packet onto the serial line, one packet off it. They
// are the only protocol routines that touch the line, the keyboard and the
// clock during a transfer. rpack also carries the interruption keys into
// the transfer and measures the packet timeout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/platform.h"
#include "pc/serial_port.h"
#include "pc/video.h"
#include "protocol/packet.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

class Program;

class PacketIo {
 public:
  // A received line holds at most 96 characters before its end-of-line.
  static constexpr size_t kLineSize = 97;
  // A wait without a timeout is made of waits of this length.
  static constexpr Millis kIdleWait = 60 * 1000;

  PacketIo(Platform& platform, Settings& settings, SerialPort& port, Video& video,
           TransferState& transfer, uint8_t& interrupt_flag, uint8_t& protocol_state,
           uint8_t& check_in_use);
  // The same, with the program's own state.
  PacketIo(Program& program, SerialPort& port, TransferState& transfer);

  // Sends the packet of this type: the data field in the packet data area,
  // the sequence number from the packet sequence. False when the port did
  // not take a character.
  bool spack(uint8_t type);
  // Sends an E packet with the text as it stands (not encoded), with the
  // packet sequence as it is.
  bool send_error(std::string_view text);
  // The type letter of the packet received, with the packet sequence and
  // the packet data area (still encoded) set; nothing on any failure. After
  // ^C or ^E the protocol state is 'A' (and after ^E an E packet was sent).
  std::optional<uint8_t> rpack();
  // One received character, parity stripped; nothing on a timeout, Enter,
  // ^C or a lost line.
  std::optional<uint8_t> get_char();

  // The line as last collected by rpack, end-of-line included.
  std::span<const uint8_t> line() const { return {line_.data(), line_length_}; }

 private:
  void show_debug(int row, std::string_view label, std::span<const uint8_t> chars,
                  size_t hide_from = 0, size_t hide_to = 0);
  void show_warning(std::string_view text);
  void show_interrupt_notice();
  // ^E: the E packet, protocol state 'A'.
  void user_intervention();

  Platform& platform_;
  Settings& settings_;
  SerialPort& port_;
  Video& video_;
  TransferState& transfer_;
  uint8_t& interrupt_;
  uint8_t& protocol_state_;
  uint8_t& check_in_use_;

  std::array<uint8_t, kMaxPacket + 1> packet_{};  // outgoing, and a terminator
  std::array<uint8_t, kLineSize + 1> line_{};     // incoming, and a terminator
  size_t line_length_ = 0;
};

}  // namespace tolvar
