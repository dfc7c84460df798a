// A scripted packet partner for testing the machines that run over a
// PacketChannel (sender, receiver, server, the client commands) without a
// line. The script is the whole exchange as it should go, one line per
// packet, in order:
//
//   "> S0 ~* @-#Y1~"   the machine sends an S packet, sequence 0, that data
//   "< Y0 ~* @-#Y1~"   the partner answers (what the next rpack returns)
//   "< -"              rpack fails: a time-out, a bad check, a lost line
//   "< ^X Y3"          ^X (or ^Z) typed during the wait; the packet comes
//                      (with the check type rpack was asked for)
//   "< ^C"             ^C: protocol state 'A', rpack fails
//   "< ^E"             ^E: the E packet "User intervention" is sent (and
//                      recorded as a "> E" line), protocol state 'A'
//
// rpack takes the "<" lines in turn; every spack and rpack is written to
// the transcript in the same form, so a test runs the machine and compares
// transcript() with script(): where the machine went another way, the two
// lists show where. An rpack past the end of the script records "< (end)"
// and fails; after many of those the protocol state is set to 'A', so a
// machine that never gives up still stops.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/packet_channel.h"
#include "settings/settings.h"
#include "protocol/transfer_state.h"

namespace tolvar::testing {

// The settings with the transfer extension off: the described protocol,
// byte for byte, as the scripts of the described exchanges expect.
inline Settings described_settings() {
  Settings s;
  s.extension.on = false;
  return s;
}

class ScriptedChannel : public PacketChannel {
 public:
  static constexpr int kRunawayLimit = 100;

  explicit ScriptedChannel(TransferState& transfer, std::vector<std::string> script = {});
  ScriptedChannel(TransferState& transfer, std::initializer_list<std::string> script)
      : ScriptedChannel(transfer, std::vector<std::string>(script)) {}

  bool spack(const Packet& packet) override;
  Received rpack(uint8_t check_type) override;
  bool send_error(std::string_view text, uint8_t check_type) override;

  // Every spack from now on fails (the port did not take the packet).
  void fail_sends(bool on = true) { fail_sends_ = on; }

  const std::vector<std::string>& script() const { return script_; }
  const std::vector<std::string>& transcript() const { return transcript_; }
  // The "<" lines not yet taken.
  size_t replies_left() const;
  // Whether the machine went on reading past the script's end.
  bool ran_past_end() const { return past_end_ > 0; }

  // "> D3 Hello": a packet in the script's form.
  static std::string line(char direction, uint8_t type, uint16_t seq, std::string_view data);

 private:
  TransferState& transfer_;
  std::vector<std::string> script_;
  std::vector<std::string> transcript_;
  size_t next_ = 0;  // the script line to look at for the next reply
  int past_end_ = 0;
  bool fail_sends_ = false;
  uint8_t last_seq_ = 0;  // of the last packet sent or received
};

}  // namespace tolvar::testing
