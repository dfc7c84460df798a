#include "protocol/transfer_machines.h"

#include "files/transfer_files.h"
#include "protocol/receiver.h"
#include "protocol/sender.h"

namespace tolvar {

void MachineRunner::receive(TransferDisplay& display, const ReceiveStart& start) {
  TransferFiles files(files_, settings_, display, console_, dos_version_);
  struct Running {
    TransferFiles*& at;
    ~Running() { at = nullptr; }
  } running{receiving_ = &files};
  if (start.local_name != nullptr)
    files.set_local_name(*start.local_name, start.local_name->drive != 0, true);
  Receiver receiver(channel_, transfer_, settings_, display, files);
  if (start.pre_received) receiver.set_pre_received(*start.pre_received);
  transfer_.protocol_state = start.state;
  receiver.receive_files();
}

void MachineRunner::send(TransferDisplay& display, const SendSpec& spec) {
  TransferFiles files(files_, settings_, display, console_, dos_version_);
  // Every match of a wildcard goes, each under its own name; nothing
  // outside the drive's directory is served, through a link or otherwise.
  if (!files.start_search(spec, Drives::Reach::kInside)) {
    channel_.send_error("Tolvar-MS: File not found");
    transfer_.protocol_state = 'A';
    return;
  }
  Sender sender(channel_, transfer_, settings_, display, files);
  transfer_.protocol_state = 'R';
  sender.send_files();
}

void MachineRunner::abandon_at_termination() {
  if (receiving_ != nullptr && receiving_->receiving_file()) receiving_->abandon_received_file({});
}

}  // namespace tolvar
