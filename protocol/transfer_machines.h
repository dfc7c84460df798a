// The sender and the receiver as the server and the client commands enter
// them: the receiver from a given state, perhaps with a packet already
// read, and the sender from its file search onward.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "files/send_spec.h"
#include "files/transfer_display.h"
#include "pc/console.h"
#include "pc/drives.h"
#include "pc/file_system.h"
#include "protocol/packet_channel.h"
#include "protocol/receiver.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

class TransferFiles;

struct ReceiveStart {
  // 'R' to wait for (or take) a Send-Init, 'F' once it is acknowledged.
  uint8_t state = 'R';
  // A packet already read: the receiver acts on it before reading more.
  std::optional<Packet> pre_received;
  // The local name typed for GET: used instead of the name received.
  const FileControlBlock* local_name = nullptr;
};

class TransferMachines {
 public:
  virtual ~TransferMachines() = default;
  // Runs the receiver until it stops (protocol state 'C' or 'A').
  virtual ReceiveReport receive(TransferDisplay& display, const ReceiveStart& start) = 0;
  // Sends every file matching the specification, under its own name, as
  // the answer to a GET (protocol state 'R' on entry), until the sender
  // stops.
  virtual void send(TransferDisplay& display, const SendSpec& spec) = 0;
};

// The one owner of the program's running transfers: every transfer, from
// SEND and RECEIVE as from the server and the client commands, runs its
// sender or receiver here, so the program's end (a signal) can reach the
// one that runs and have it finish its file.
class MachineRunner : public TransferMachines {
 public:
  // A REMOTE command's long reply is typed on the console.
  MachineRunner(PacketChannel& channel, TransferState& transfer, Settings& settings,
                FileSystem& files, int dos_major_version, Console& console)
      : channel_(channel),
        transfer_(transfer),
        settings_(settings),
        files_(files),
        dos_version_(dos_major_version),
        console_(console) {}

  // Each with a file layer of its own, on the display it is handed.
  ReceiveReport receive(TransferDisplay& display, const ReceiveStart& start) override;
  void send(TransferDisplay& display, const SendSpec& spec) override;

  // RECEIVE and SEND: the receiver over the file layer given (its local
  // name already set), from the protocol state set; the sender over the
  // search the file layer has started, the one file announced under
  // `as_name` when it is not empty.
  ReceiveReport receive_with(TransferFiles& files, TransferDisplay& display,
                             std::optional<Packet> pre_received = std::nullopt);
  TransferDisplay::Outcome send_with(TransferFiles& files, TransferDisplay& display,
                                     std::string_view as_name = {});

  // The program is being ended (a signal): a file being received is
  // finished as INCOMPLETE says, deleted (DISCARD) or kept with every byte
  // that came (KEEP). Short, and it never waits.
  void finish_at_termination();

 private:
  Receiver* receiving_ = nullptr;  // the receiver that runs, if one does
  PacketChannel& channel_;
  TransferState& transfer_;
  Settings& settings_;
  FileSystem& files_;
  int dos_version_;
  Console& console_;
};

}  // namespace tolvar
