// The protocol's state: one object, owned by the program and handed to the
// packet routines, the sender, the receiver and the server. It holds the
// protocol state letter, the interrupt flag, the block-check type in use,
// the parameters of the exchange that runs, and the numbers, tries and
// counts of its packets. The packets themselves are values (packet_channel.h).
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/extension_setup.h"
#include "protocol/params.h"
#include "settings/extension_status.h"
#include "settings/settings.h"

namespace tolvar {

struct TransferState {
  // Every command starts with no interrupt, no protocol state and the
  // requested block-check type in use.
  void start_command(uint8_t block_check_type) {
    protocol_state = 0;
    interrupt_flag = 0;
    check_in_use = block_check_type;
  }
  // An exchange with a partner starts (a transfer, a request to a server,
  // the server's wait for the next request): from the parameters the user
  // set, what an earlier partner agreed on does not carry over, and from
  // the first packet number with no tries and no counts.
  void start_exchange(const Settings& settings) {
    params = settings;
    packet_number = 0;
    tries = previous_tries = 0;
    packet_count = retry_count = 0;
    non_ascii_warned = false;
    answered_block.reset();
  }
  // Ctrl-C (typed, or SIGINT): abort at once.
  void abort_at_once() {
    interrupt_flag = 'C';
    protocol_state = 'A';
  }

  uint8_t protocol_state = 0;  // the state letter of the machine running; 'A' aborts it
  // 0, or 'X' (cancel the file), 'Z' (cancel the batch), 'E' (abort the
  // protocol) or 'C' (abort at once).
  uint8_t interrupt_flag = 0;
  uint8_t check_in_use = 1;  // the block-check type in use, 1-3
  ExchangeParams params;     // the protocol parameters of the exchange that runs

  uint16_t packet_number = 0;  // the packet being sent, or the one expected next
  uint8_t tries = 0;
  uint8_t previous_tries = 0;
  uint16_t packet_count = 0;
  uint16_t retry_count = 0;
  int data_limit = 0;             // characters encode_data aims for in one field
  bool non_ascii_warned = false;  // "Warning - Non Ascii char" shown since the display was set up
  // What the last Send-Init exchange agreed of the extension (for STATUS);
  // it outlives the exchange, params.extension does not.
  ExtensionInUse extension_agreed;
  // Our block in the answer to the partner's Send-Init, for answering it
  // again the same way; none when the answer had nine fields.
  std::optional<ExtensionOffer> answered_block;

  void set_extension(const ExtensionAgreement& agreement) {
    params.extension = agreement;
    extension_agreed = in_use_of(agreement);
  }
};

}  // namespace tolvar
