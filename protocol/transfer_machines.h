// The sender and the receiver as the server and the client commands enter
// them: the receiver from a given state, perhaps with a packet already
// read, and the sender from its file search onward.
#pragma once

#include <cstdint>
#include <optional>

#include "files/send_spec.h"
#include "files/transfer_display.h"
#include "pc/console.h"
#include "pc/drives.h"
#include "pc/file_system.h"
#include "protocol/packet_channel.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

class TransferFiles;

struct ReceiveStart {
  // 'R' to wait for (or take) a Send-Init, 'F' once it is acknowledged.
  uint8_t state = 'R';
  // The type of a packet already read: its data and sequence number are in
  // the transfer state, and the receiver acts on it before reading more.
  std::optional<uint8_t> pre_received;
  // The local name typed for GET: used instead of the name received.
  const FileControlBlock* local_name = nullptr;
};

class TransferMachines {
 public:
  virtual ~TransferMachines() = default;
  // Runs the receiver until it stops (protocol state 'C' or 'A').
  virtual void receive(TransferDisplay& display, const ReceiveStart& start) = 0;
  // Sends every file matching the specification, under its own name, as
  // the answer to a GET (protocol state 'R' on entry), until the sender
  // stops.
  virtual void send(TransferDisplay& display, const SendSpec& spec) = 0;
};

// The program's own sender and receiver, each run with the file layer of
// its transfer on the display it is handed.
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

  void receive(TransferDisplay& display, const ReceiveStart& start) override;
  void send(TransferDisplay& display, const SendSpec& spec) override;
  // The program is being ended (a signal) while a file is being received:
  // it is deleted under INCOMPLETE DISCARD, kept under KEEP.
  void abandon_at_termination();

 private:
  TransferFiles* receiving_ = nullptr;  // the files of a receive that runs
  PacketChannel& channel_;
  TransferState& transfer_;
  Settings& settings_;
  FileSystem& files_;
  int dos_version_;
  Console& console_;
};

}  // namespace tolvar
