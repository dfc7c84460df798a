// The packet channel: how the sender, the receiver and the server exchange
// packets with the partner. They are machines over this interface and the
// transfer state; PacketIo is the channel over the serial line, and the
// tests have a scripted partner (tests/support/scripted_channel.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvar {

class PacketChannel {
 public:
  virtual ~PacketChannel() = default;

  // Sends the packet of this type: the data field from the transfer
  // state's packet data area, the sequence number from its packet
  // sequence. False when the packet could not be sent.
  virtual bool spack(uint8_t type) = 0;
  // The type letter of the packet received, with the transfer state's
  // packet sequence and packet data area (still encoded) set; nothing on
  // any failure (time-out, bad check, lost line, an interrupt). After ^C or
  // ^E the protocol state is 'A' (after ^E an E packet was sent).
  virtual std::optional<uint8_t> rpack() = 0;
  // Sends an E packet with the text as it stands (not encoded), with the
  // packet sequence as it is; the text replaces the packet data area.
  virtual bool send_error(std::string_view text) = 0;
};

}  // namespace tolvar
