#include "protocol/remote_client.h"

#include "protocol/encoding.h"
#include "protocol/extension_setup.h"
#include "protocol/send_init.h"

namespace tolvar {

// The requests that open an exchange, and their answers, go with a type-1
// check; the check type in use is left as it is for what follows.

void RemoteClient::message(std::string_view text) {
  console_.out("\r\n");
  console_.out(text);
}

void RemoteClient::show_received_text(const Packet& packet) {
  PacketData text = packet.data;
  decode_packet_data(text, receive_prefixes(transfer_.params));
  console_.out("\r\n");
  console_.out(text.text());
}

bool RemoteClient::send_request(uint8_t type, const CommandData& command, bool& too_long) {
  too_long = false;
  Packet request = make_packet(type, 0, 1);
  if (!encode_request(command, send_prefixes(transfer_.params), data_limit(transfer_.params, 1),
                      request)) {
    too_long = true;
    message(client_text::kTooLong);
    return false;
  }
  bool sent = channel_.spack(request);
  // The password is not kept in the packet once it has gone.
  wipe(request.data.area());
  return sent;
}

bool RemoteClient::generic_exchange(uint8_t letter, std::string_view failure_message) {
  CommandData command;
  command.set_generic(letter, {});
  for (int tries = 0;; ++tries) {
    if (transfer_.protocol_state == 'A') return false;
    if (tries >= kGenericTries) {
      message(failure_message);
      return false;
    }
    bool too_long = false;
    if (!send_request('G', command, too_long)) {
      if (!too_long) message(failure_message);
      return false;
    }
    Received answer = channel_.rpack(1);
    if (!answer) continue;
    switch (answer->type) {
      case 'Y':
        return true;
      case 'E':
        show_received_text(*answer);
        return false;
      default:
        break;  // anything else: the request goes again
    }
  }
}

bool RemoteClient::init_info() {
  transfer_.packet_number = 0;
  const uint8_t proposed = transfer_.check_in_use;
  for (int tries = 0;; ++tries) {
    if (transfer_.protocol_state == 'A' || tries >= kInitInfoTries) return false;
    const std::optional<ExtensionOffer> block = opening_block(settings_);
    if (!channel_.spack(make_packet('I', 0, 1, init_data(settings_, proposed, block).view())))
      continue;
    Received answer = channel_.rpack(1);
    if (!answer) continue;
    if (answer->type == 'Y' && answer->seq == transfer_.packet_number) {
      get_params(answer->data.view(), settings_, transfer_.params, transfer_.check_in_use);
      transfer_.set_extension(agreement_of(block, answer->data.view(), transfer_.params));
      transfer_.data_limit = data_limit(transfer_.params, transfer_.check_in_use);
      return true;
    }
    // A server that does not know I packets answers with an error: the
    // command goes ahead with the parameters as they are.
    if (answer->type == 'E') return true;
  }
}

bool RemoteClient::remote(uint8_t type, const CommandData& command) {
  if (!init_info()) {
    message(client_text::kCommandFailed);
    return false;
  }
  for (int tries = 0;; ++tries) {
    if (transfer_.protocol_state == 'A') return false;
    if (tries >= kGenericTries) {
      message(client_text::kCommandFailed);
      return false;
    }
    bool too_long = false;
    if (!send_request(type, command, too_long)) {
      if (!too_long) message(client_text::kCommandFailed);
      return false;
    }
    Received reply = channel_.rpack(1);
    if (!reply) continue;
    switch (reply->type) {
      case 'Y':
        if (!reply->data.empty()) show_received_text(*reply);
        return true;
      case 'X':
      case 'S': {
        // A reply longer than one packet comes like a file and is typed
        // on the screen.
        display_.set_screen_output(true);
        transfer_.interrupt_flag = 0;
        ReceiveStart start{.state = static_cast<uint8_t>(reply->type == 'X' ? 'F' : 'R'),
                           .pre_received = *reply,
                           .local_name = nullptr};
        machines_.receive(display_, start);
        display_.set_screen_output(false);
        return true;
      }
      case 'E':
        show_received_text(*reply);
        return false;
      default:
        break;  // a NAK or anything else: the request goes again
    }
  }
}

void RemoteClient::get(std::span<const uint8_t> remote_spec, const FileControlBlock* local_name) {
  transfer_.interrupt_flag = 0;
  display_.start();
  display_.show_file_name(
      std::string_view(reinterpret_cast<const char*>(remote_spec.data()), remote_spec.size()));
  transfer_.protocol_state = 'R';
  // A GET that ends before any answer shows its end with the state's label.
  auto failed = [&] {
    display_.show_in_progress(TransferDisplay::Direction::kReceiving);
    display_.end_of_transfer(TransferDisplay::Direction::kReceiving,
                             TransferDisplay::Outcome::kFailed);
  };
  CommandData command;
  if (!command.set_host(remote_spec)) {
    message(client_text::kTooLong);
    failed();
    return;
  }
  auto give_up = [&](bool show) {
    if (show)
      display_.show_error(client_text::kReceiveInitFailed, TransferDisplay::InRemote::kHidden);
    failed();
  };
  for (int tries = 0;; ++tries) {
    if (transfer_.protocol_state == 'A') return give_up(false);
    if (tries >= kGetTries) return give_up(true);
    bool too_long = false;
    if (!send_request('R', command, too_long)) return give_up(!too_long);
    Received answer = channel_.rpack(1);
    // A NAK (an idle server's, with its timer on) asks for the request again.
    if (!answer || answer->type == 'N') continue;
    // From here on as RECEIVE, with the answer as the first packet.
    display_.show_in_progress(TransferDisplay::Direction::kReceiving);
    display_.show_retry_count(0);
    machines_.receive(
        display_, ReceiveStart{.state = 'R', .pre_received = *answer, .local_name = local_name});
    return;
  }
}

}  // namespace tolvar
