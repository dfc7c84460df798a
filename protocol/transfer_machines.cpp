/*
 * Builds a Receiver or Sender for each transfer and runs it to its end over the shared channel,
 * state and settings. receive and send make a file layer of their own and set the protocol state
 * first; receive_with and send_with take both as they find them. receiving_ is set only while a
 * receiver runs, and finish_at_termination reaches it through that pointer.
 */
#include "protocol/transfer_machines.h"

#include "files/transfer_files.h"
#include "protocol/receiver.h"
#include "protocol/sender.h"

namespace tolvar {

ReceiveReport MachineRunner::receive(TransferDisplay& display, const ReceiveStart& start) {
  TransferFiles files(files_, settings_, display, console_, dos_version_);
  if (start.local_name != nullptr)
    files.set_local_name(*start.local_name, start.local_name->drive != 0, true);
  transfer_.protocol_state = start.state;
  return receive_with(files, display, start.pre_received);
}

void MachineRunner::send(TransferDisplay& display, const SendSpec& spec) {
  TransferFiles files(files_, settings_, display, console_, dos_version_);
  // Every match of a wildcard goes, each under its own name; nothing
  // outside the drive's directory is served, through a link or otherwise.
  if (!files.start_search(spec, Drives::Reach::kInside)) {
    // No sender runs in this case, so the error packet and the state 'A' that ends the exchange
    // both have to come from here.
    channel_.send_error("Tolvar-MS: File not found", transfer_.check_in_use);
    transfer_.protocol_state = 'A';
    return;
  }
  transfer_.protocol_state = 'R';
  send_with(files, display);
}

ReceiveReport MachineRunner::receive_with(TransferFiles& files, TransferDisplay& display,
                                          std::optional<Packet> pre_received) {
  Receiver receiver(channel_, transfer_, settings_, display, files);
  if (pre_received) receiver.set_pre_received(*pre_received);
  // Clears receiving_ on every way out, an exception included. Declared after receiver, it is
  // destroyed first, so the pointer never outlives what it points at.
  struct Running {
    Receiver*& at;
    ~Running() { at = nullptr; }
  } running{receiving_ = &receiver};
  receiver.receive_files();
  return receiver.report();
}

TransferDisplay::Outcome MachineRunner::send_with(TransferFiles& files, TransferDisplay& display,
                                                  std::string_view as_name) {
  Sender sender(channel_, transfer_, settings_, display, files);
  sender.set_as_name(as_name);
  return sender.send_files();
}

void MachineRunner::finish_at_termination() {
  if (receiving_ != nullptr) receiving_->finish_at_termination();
}

}  // namespace tolvar
