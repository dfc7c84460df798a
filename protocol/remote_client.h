// The client side of a server: the short exchanges of FINISH, LOGOUT and
// BYE, the init-info parameter exchange, a REMOTE command with its reply,
// and GET's request, after which the receiver takes the files. Each is one
// request packet (sequence 0, type-1 check) and its answer, with retries.
// A machine over the packet channel; replies and messages are console text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "files/transfer_display.h"
#include "pc/console.h"
#include "protocol/packet_channel.h"
#include "protocol/remote_request.h"
#include "protocol/transfer_machines.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

namespace client_text {
inline constexpr std::string_view kLogoutFailed = "?Unable to tell host to logout";
inline constexpr std::string_view kFinishFailed = "?Unable to tell host that session is finished";
inline constexpr std::string_view kCommandFailed = "?Unable to tell host to execute command";
inline constexpr std::string_view kReceiveInitFailed = "?Unable to receive initiate";
inline constexpr std::string_view kTooLong = "?Request too long for one packet";
}  // namespace client_text

class RemoteClient {
 public:
  // Requests sent without an answer before giving up.
  static constexpr int kGenericTries = 5;
  static constexpr int kInitInfoTries = 16;
  static constexpr int kGetTries = 6;

  RemoteClient(PacketChannel& channel, TransferState& transfer, Settings& settings,
               TransferDisplay& display, TransferMachines& machines, Console& console)
      : channel_(channel),
        transfer_(transfer),
        settings_(settings),
        display_(display),
        machines_(machines),
        console_(console) {}

  // FINISH ('F') and LOGOUT ('L'): true when the server acknowledged. The
  // failure message is shown when the requests go unanswered; an error
  // packet's text is shown instead when one comes.
  bool generic_exchange(uint8_t letter, std::string_view failure_message);
  // The init-info exchange before a REMOTE command. An error packet counts
  // as success: the command goes ahead with the parameters as they are.
  bool init_info();
  // A REMOTE command: 'G' with generic command data, or 'C' with host
  // command data. The reply is shown: a short one from the ACK, a long one
  // typed on the screen through the receiver. False when the command got
  // no reply (unanswered, refused with an error packet, or interrupted);
  // how a long reply's transfer ended, the display tells.
  bool remote(uint8_t type, const CommandData& command);
  // GET: asks for the remote file specification and hands the answer to
  // the receiver, which stores under `local_name` when there is one.
  void get(std::span<const uint8_t> remote_spec, const FileControlBlock* local_name);

 private:
  // The request packet: encoded command data, sequence 0, type-1 check.
  // False when it could not be sent or does not fit one packet (the
  // message is shown then).
  bool send_request(uint8_t type, const CommandData& command, bool& too_long);
  void message(std::string_view text);
  // CR LF and the decoded text of the packet received.
  void show_received_text(const Packet& packet);

  PacketChannel& channel_;
  TransferState& transfer_;
  Settings& settings_;
  TransferDisplay& display_;
  TransferMachines& machines_;
  Console& console_;
};

}  // namespace tolvar
