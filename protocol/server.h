// Server mode: the loop that waits for the partner's requests and answers
// them. A Send-Init runs the receiver, a receive-init (GET) the sender for
// files of the current drive's directory, an init-info exchanges
// parameters, a generic F or L ends the loop; everything else gets an error
// packet. A machine over the packet channel, tested with scripted partners.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/send_spec.h"
#include "files/transfer_display.h"
#include "pc/drives.h"
#include "protocol/packet_channel.h"
#include "protocol/transfer_machines.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

// The texts the server sends in error packets.
namespace server_text {
inline constexpr std::string_view kUnknownServerCommand = "Tolvar-MS: Unknown server command";
inline constexpr std::string_view kIllegalFileName = "Tolvar-MS: Illegal file name";
inline constexpr std::string_view kUnknownGenericCommand = "Tolvar-MS: Unknown generic command";
inline constexpr std::string_view kFileNotFound = "Tolvar-MS: File not found";
}  // namespace server_text

// A requested file name as the server accepts it: an 8.3 name (with "*"
// and "?" wildcards) of the current drive, with at most that drive's own
// letter in front. Anything that names a path, another directory or
// another drive is refused, so no file outside the directory leaves.
std::optional<FileControlBlock> parse_requested_name(std::span<const uint8_t> text,
                                                     const Drives& drives);
// What a request asks for: such an 8.3 name, or a Linux name of a file of
// the directory itself ("*" its wildcard): no "/" or "\", no drive, no
// leading "." and no control character. Nothing for anything else.
std::optional<SendSpec> requested_files(std::span<const uint8_t> text, const Drives& drives);

// One line per request the server handled: the request, the file(s), the
// outcome. Where it goes is the caller's choice (a plain console prints it).
class ServerLog {
 public:
  virtual ~ServerLog() = default;
  virtual void served(std::string_view line) = 0;
};

class Server {
 public:
  enum class End { kFinished, kInterrupted, kLineLost };

  // The log may be null (no lines). The drives say what may be served.
  Server(PacketChannel& channel, TransferState& transfer, Settings& settings,
         TransferDisplay& display, TransferMachines& machines, const Drives& drives, ServerLog* log)
      : channel_(channel),
        transfer_(transfer),
        settings_(settings),
        display_(display),
        machines_(machines),
        drives_(drives),
        log_(log) {}

  // The loop, until a generic F or L, Ctrl-C while waiting, or a lost line.
  // `line_ready` is asked before every wait: whether the line is still
  // there (false ends server mode).
  template <class LineReady>
  End serve(LineReady&& line_ready) {
    for (;;) {
      if (!line_ready()) return End::kLineLost;
      if (std::optional<End> end = serve_one()) return *end;
    }
  }

  // One wait and the answer to what came; an end when the loop is over.
  std::optional<End> serve_one();

 private:
  void on_send_init(const Packet& request);
  void on_receive_init(const Packet& request);
  std::optional<End> on_generic(const Packet& request);
  void on_init_info(const Packet& request);
  // get_params on the packet, then our parameters in a type-1 ACK with the
  // packet's sequence number. False when the ACK could not be sent.
  bool exchange_parameters(const Packet& request);
  void refuse(std::string_view request, std::string_view text);
  void log(std::string_view request, std::string_view outcome);

  PacketChannel& channel_;
  TransferState& transfer_;
  Settings& settings_;
  TransferDisplay& display_;
  TransferMachines& machines_;
  const Drives& drives_;
  ServerLog* log_;
  // The parameters of an init-info exchange hold for the request after it.
  bool init_info_agreed_ = false;
};

}  // namespace tolvar
