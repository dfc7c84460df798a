#include "protocol/remote_client.h"

#include "protocol/encoding.h"
#include "protocol/send_init.h"

namespace tolvar {

namespace {

// The requests that open an exchange, and their answers, go with a type-1
// check; the type in use before is put back however the exchange ends.
class TypeOneChecks {
 public:
  explicit TypeOneChecks(TransferState& t) : t_(t), saved_(t.check_in_use) { t_.check_in_use = 1; }
  ~TypeOneChecks() { restore(); }
  TypeOneChecks(const TypeOneChecks&) = delete;
  TypeOneChecks& operator=(const TypeOneChecks&) = delete;
  void restore() { t_.check_in_use = saved_; }
  void again() { t_.check_in_use = 1; }

 private:
  TransferState& t_;
  uint8_t saved_;
};

}  // namespace

void RemoteClient::message(std::string_view text) {
  console_.out("\r\n");
  console_.out(text);
}

void RemoteClient::show_received_text() {
  decode_packet_data(transfer_.data, receive_prefixes(transfer_.params));
  console_.out("\r\n");
  console_.out(transfer_.data.text());
}

bool RemoteClient::send_request(uint8_t type, const CommandData& command, bool& too_long) {
  too_long = false;
  if (!encode_request(command, send_prefixes(transfer_.params), data_limit(transfer_.params, 1),
                      transfer_)) {
    too_long = true;
    message(client_text::kTooLong);
    return false;
  }
  transfer_.packet_sequence = 0;
  return channel_.spack(type);
}

bool RemoteClient::generic_exchange(uint8_t letter, std::string_view failure_message) {
  transfer_.tries = 0;
  transfer_.retry_count = 0;
  TypeOneChecks checks(transfer_);
  CommandData command;
  command.set_generic(letter, {});
  for (;;) {
    if (transfer_.protocol_state == 'A') return false;
    if (transfer_.tries >= kGenericTries) {
      message(failure_message);
      return false;
    }
    ++transfer_.tries;
    bool too_long = false;
    if (!send_request('G', command, too_long)) {
      if (!too_long) message(failure_message);
      return false;
    }
    std::optional<uint8_t> type = channel_.rpack();
    if (!type) continue;
    switch (*type) {
      case 'Y':
        return true;
      case 'E':
        show_received_text();
        return false;
      default:
        break;  // anything else: the request goes again
    }
  }
}

bool RemoteClient::init_info() {
  transfer_.packet_number = 0;
  transfer_.tries = 0;
  const uint8_t proposed = transfer_.check_in_use;
  TypeOneChecks checks(transfer_);
  for (;;) {
    if (transfer_.protocol_state == 'A' || transfer_.tries >= kInitInfoTries) return false;
    ++transfer_.tries;
    auto fields = put_params(settings_, proposed);
    transfer_.data.set(fields);
    transfer_.packet_sequence = 0;
    checks.again();
    if (!channel_.spack('I')) continue;
    std::optional<uint8_t> type = channel_.rpack();
    checks.restore();
    if (!type) continue;
    if (*type == 'Y' && transfer_.packet_sequence == transfer_.packet_number) {
      get_params(transfer_.data.view(), settings_, transfer_.params, transfer_.check_in_use);
      transfer_.data_limit = data_limit(transfer_.params, transfer_.check_in_use);
      transfer_.tries = 0;
      return true;
    }
    // A server that does not know I packets answers with an error: the
    // command goes ahead with the parameters as they are.
    if (*type == 'E') return true;
  }
}

bool RemoteClient::remote(uint8_t type, const CommandData& command) {
  if (!init_info()) {
    message(client_text::kCommandFailed);
    return false;
  }
  transfer_.tries = 0;
  transfer_.retry_count = 0;
  TypeOneChecks checks(transfer_);
  for (;;) {
    if (transfer_.protocol_state == 'A') return false;
    if (transfer_.tries >= kGenericTries) {
      message(client_text::kCommandFailed);
      return false;
    }
    ++transfer_.tries;
    checks.again();
    bool too_long = false;
    bool sent = send_request(type, command, too_long);
    // The password is not kept in the packet data area once it has gone.
    wipe(transfer_.data.area());
    transfer_.data.set_length(0);
    if (!sent) {
      if (!too_long) message(client_text::kCommandFailed);
      return false;
    }
    std::optional<uint8_t> reply = channel_.rpack();
    if (!reply) continue;
    checks.restore();
    switch (*reply) {
      case 'Y':
        if (transfer_.data.length() != 0) show_received_text();
        return true;
      case 'X':
      case 'S': {
        // A reply longer than one packet comes like a file and is typed
        // on the screen.
        display_.set_screen_output(true);
        transfer_.tries = 0;
        transfer_.retry_count = 0;
        transfer_.packet_count = 0;
        transfer_.packet_number = 0;
        transfer_.interrupt_flag = 0;
        ReceiveStart start{.state = static_cast<uint8_t>(*reply == 'X' ? 'F' : 'R'),
                           .pre_received = *reply,
                           .local_name = nullptr};
        machines_.receive(display_, start);
        display_.set_screen_output(false);
        return true;
      }
      case 'E':
        show_received_text();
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
  transfer_.tries = 0;
  transfer_.retry_count = 0;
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
  TypeOneChecks checks(transfer_);
  auto give_up = [&](bool show) {
    if (show)
      display_.show_error(client_text::kReceiveInitFailed, TransferDisplay::InRemote::kHidden);
    checks.restore();
    failed();
  };
  for (;;) {
    if (transfer_.protocol_state == 'A') return give_up(false);
    if (transfer_.tries >= kGetTries) return give_up(true);
    ++transfer_.tries;
    checks.again();
    bool too_long = false;
    if (!send_request('R', command, too_long)) return give_up(!too_long);
    std::optional<uint8_t> type = channel_.rpack();
    // A NAK (an idle server's, with its timer on) asks for the request again.
    if (!type || *type == 'N') continue;
    checks.restore();
    // From here on as RECEIVE, with the answer as the first packet.
    transfer_.packet_count = 0;
    transfer_.retry_count = 0;
    transfer_.packet_number = 0;
    transfer_.tries = 0;
    transfer_.previous_tries = 0;
    transfer_.non_ascii_warned = false;
    display_.show_in_progress(TransferDisplay::Direction::kReceiving);
    display_.show_retry_count(0);
    machines_.receive(display_,
                      ReceiveStart{.state = 'R', .pre_received = *type, .local_name = local_name});
    return;
  }
}

}  // namespace tolvar
