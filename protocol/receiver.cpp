#include "protocol/receiver.h"

#include "pc/drives.h"
#include "protocol/extension_setup.h"
#include "protocol/packet.h"
#include "protocol/send_init.h"

namespace tolvar {

namespace {

// A file the sender cancelled: what became of what came of it.
constexpr std::string_view kCancelledDiscarded = "File cancelled by the sender: discarded";
constexpr std::string_view kCancelledKept = "File cancelled by the sender: kept";

}  // namespace

Receiver::Receiver(PacketChannel& channel, TransferState& transfer, Settings& settings,
                   TransferDisplay& display, TransferFiles& files)
    : channel_(channel),
      t_(transfer),
      settings_(settings),
      display_(display),
      files_(files),
      sink_(files) {}

TransferDisplay::Outcome Receiver::receive_files() {
  // Entered after the Send-Init was answered (the server), the type in use
  // is the agreed one.
  agreed_check_ = t_.check_in_use;
  report_ = ReceiveReport{};
  receiving_.reset();
  sender_cancelled_ = false;
  // Waiting for a Send-Init, the exchange starts from what the user set.
  if (t_.protocol_state == 'R') t_.start_exchange(settings_);
  using Outcome = TransferDisplay::Outcome;
  while (t_.protocol_state != 'C' && t_.protocol_state != 'A') {
    if (!display_.screen_output()) display_.show_packet_count(t_.packet_count);
    step();
  }
  pre_received_.reset();
  Outcome outcome = TransferDisplay::outcome_of(t_.protocol_state == 'C', t_.interrupt_flag);
  // What the sender cancelled did not arrive: not a completed transfer.
  if (outcome == Outcome::kCompleted && sender_cancelled_) outcome = Outcome::kInterrupted;
  // Nothing half-received stays under DISCARD; under KEEP, what came stays.
  // A file still open, or one the file layer closed after a failure.
  const ReceivedFile::End end = incomplete_end();
  if (files_.receiving_file()) {
    abandon_file();
    if (files_.printing()) files_.form_feed();
  }
  sink_.reset();
  file_ended(end);
  report_.outcome = outcome;
  display_.end_of_transfer(TransferDisplay::Direction::kReceiving, outcome);
  return outcome;
}

void Receiver::abandon_file() {
  if (files_.receiving_file()) files_.abandon_received_file(sink_.held());
  sink_.reset();
}

ReceivedFile::End Receiver::incomplete_end() const {
  return settings_.incomplete_discard && !files_.printing() ? ReceivedFile::End::kDiscarded
                                                            : ReceivedFile::End::kKept;
}

void Receiver::file_ended(ReceivedFile::End end) {
  if (!receiving_) return;
  if (report_.files.size() < ReceiveReport::kMaxFiles)
    report_.files.push_back({std::move(*receiving_), end});
  else
    ++report_.more_files;
  receiving_.reset();
}

void Receiver::step() {
  switch (t_.protocol_state) {
    case 'R':
      state_init();
      break;
    case 'F':
      state_file();
      break;
    case 'D':
      state_data();
      break;
    default:
      t_.protocol_state = 'A';
      break;
  }
}

void Receiver::count_retry() {
  ++t_.retry_count;
  if (t_.protocol_state != 'A' && !display_.screen_output())
    display_.show_retry_count(t_.retry_count);
}

void Receiver::send_nak() {
  if (!channel_.spack(make_packet('N', t_.packet_number, t_.check_in_use))) t_.protocol_state = 'A';
}

void Receiver::count_retry_and_nak() {
  count_retry();
  send_nak();
}

void Receiver::send_ack(uint8_t seq, std::span<const uint8_t> data, uint8_t check_type) {
  const uint8_t check = check_type != 0 ? check_type : t_.check_in_use;
  if (!channel_.spack(make_packet('Y', seq, check, data))) t_.protocol_state = 'A';
}

void Receiver::give_up(std::string_view text) {
  display_.show_error(text);
  channel_.send_error(text, t_.check_in_use);
  t_.protocol_state = 'A';
}

void Receiver::error_packet_received(const Packet& packet) {
  t_.protocol_state = 'A';
  display_.show_error(packet.data.text());
}

void Receiver::file_failed() {
  // The file layer has shown its message; the partner is told.
  channel_.send_error(files_.error_packet(), t_.check_in_use);
  t_.protocol_state = 'A';
}

Received Receiver::receive(int limit, std::string_view give_up_text) {
  if (t_.tries >= limit) {
    give_up(give_up_text);
    return Received::nothing();
  }
  ++t_.tries;
  if (pre_received_) return *pre_received_;
  // The Send-Init is read with a type-1 check.
  Received got = channel_.rpack(t_.protocol_state == 'R' ? 1 : t_.check_in_use);
  if (!got) {
    // Also after ^C or ^E: the partner gets one NAK.
    count_retry_and_nak();
    return got;
  }
  // An N packet's check, as its length tells, is the type in use from then on.
  if (got->type == 'N' && t_.protocol_state != 'R') t_.check_in_use = got->check_type;
  return got;
}

Received Receiver::receive_decoded(int limit, std::string_view give_up_text, uint8_t raw_type) {
  Received got = receive(limit, give_up_text);
  if (!got) return got;
  pre_received_.reset();
  if (got->type != raw_type) decode_packet_data(got->data, receive_prefixes(t_.params));
  return got;
}

void Receiver::take_packet() {
  t_.packet_number = static_cast<uint16_t>(next_sequence(t_.packet_number));
  ++t_.packet_count;
}

void Receiver::earlier_kind(const Packet& again, int bound, std::string_view text,
                            bool with_params) {
  if (t_.previous_tries >= bound) {
    give_up(text);
    return;
  }
  ++t_.previous_tries;
  if (again.seq == previous_sequence(t_.packet_number)) {
    count_retry();
    t_.tries = 0;
    if (with_params) {
      // Our answer to the Send-Init once more, with a type-1 check; the
      // partner's fields are not read again. It says the block-check type
      // agreed the first time, and that type stays in use: the repeated S
      // was read with a type-1 check, which is no reason to give up a
      // stronger one (a transfer that fell back to type 1 takes damaged
      // packets for good ones far more often).
      send_ack(again.seq, init_data(t_.params, agreed_check_, t_.answered_block).view(), 1);
    } else {
      send_ack(again.seq);
    }
  } else {
    count_retry_and_nak();
  }
}

void Receiver::state_init() {
  Received got = receive(kInitTries, "?Unable to receive initiate");
  if (!got) return;
  pre_received_.reset();
  switch (got->type) {
    case 'S': {
      t_.previous_tries = t_.tries;
      t_.tries = 0;
      t_.packet_number = static_cast<uint16_t>(next_sequence(got->seq));
      ++t_.packet_count;
      get_params(got->data.view(), settings_, t_.params, t_.check_in_use);
      agreed_check_ = t_.check_in_use;
      t_.answered_block = answering_block(settings_, got->data.view());
      t_.set_extension(agreement_of(t_.answered_block, got->data.view(), t_.params));
      // The answer goes with a type-1 check; the agreed type from then on.
      send_ack(got->seq, init_data(t_.params, t_.check_in_use, t_.answered_block).view(), 1);
      if (t_.protocol_state != 'A') t_.protocol_state = 'F';
      break;
    }
    case 'E':
      error_packet_received(*got);
      break;
    default:
      t_.protocol_state = 'A';
      break;
  }
}

void Receiver::state_file() {
  Received got = receive_decoded(kTries, "?Unable to receive file name", 'S');
  if (!got) return;
  switch (got->type) {
    case 'S':
      earlier_kind(*got, kInitTries, "?Unable to receive initiate", true);
      break;
    case 'Z':
      earlier_kind(*got, kTries, "?Unable to receive end of file", false);
      break;
    case 'F':
    case 'X':
      if (got->seq != t_.packet_number) {
        send_nak();
        break;
      }
      take_packet();
      if (!files_.create_received_file(got->data.text())) {
        file_failed();
        break;
      }
      // A reply typed on the screen is no file.
      if (!display_.screen_output())
        receiving_ = files_.printing() ? "the printer" : text_of_name83(files_.current().name);
      sink_.reset();
      t_.non_ascii_warned = false;
      t_.previous_tries = t_.tries;
      t_.tries = 0;
      send_ack(got->seq);
      if (t_.protocol_state != 'A') t_.protocol_state = 'D';
      break;
    case 'B':
      if (got->seq != t_.packet_number) {
        send_nak();
        break;
      }
      send_ack(got->seq);
      if (t_.protocol_state != 'A') t_.protocol_state = 'C';
      break;
    case 'E':
      error_packet_received(*got);
      break;
    default:
      t_.protocol_state = 'A';
      break;
  }
}

void Receiver::state_data() {
  // While long packets are in use, a long one may be tried as often as
  // four described ones.
  const int tries = t_.params.extension.long_packets ? 4 * kTries : kTries;
  Received got = receive_decoded(tries, "?Unable to receive data", 'D');
  if (!got) return;
  switch (got->type) {
    case 'D':
      if (got->seq != t_.packet_number) {
        earlier_kind(*got, kTries, "?Unable to receive data", false);
        break;
      }
      take_packet();
      t_.previous_tries = t_.tries;
      if (t_.interrupt_flag == 0 || !settings_.incomplete_discard) {
        if (!decode_data(got->data.view(), receive_prefixes(t_.params), sink_)) {
          file_failed();
          break;
        }
      }
      t_.tries = 0;
      if (t_.interrupt_flag == 'X' || t_.interrupt_flag == 'Z') {
        // Asks the sender to stop the file, or the batch.
        const uint8_t letter[1] = {t_.interrupt_flag};
        send_ack(got->seq, letter);
      } else {
        send_ack(got->seq);
      }
      break;
    case 'F':
    case 'X':
      earlier_kind(*got, kTries, "?Unable to receive file name", false);
      break;
    case 'Z': {
      if (got->seq != t_.packet_number) {
        count_retry_and_nak();
        break;
      }
      take_packet();
      const bool discard_asked = got->data.length() == 1 && got->data.view()[0] == 'D';
      // Our own ^X or ^Z asked for it, or the sender cancelled the file.
      if (discard_asked && t_.interrupt_flag == 0) {
        sender_cancelled_ = true;
        display_.show_warning(settings_.incomplete_discard ? kCancelledDiscarded : kCancelledKept);
      }
      const bool incomplete = t_.interrupt_flag != 0 || discard_asked;
      if (incomplete && settings_.incomplete_discard) {
        files_.discard_received_file();
      } else if (!files_.finish_received_file(sink_.held())) {
        sink_.reset();
        file_failed();
        break;
      }
      sink_.reset();
      file_ended(incomplete ? incomplete_end() : ReceivedFile::End::kStored);
      if (t_.interrupt_flag == 'X') {
        // A ^X cancels one file only.
        display_.clear_warning();
        t_.interrupt_flag = 0;
      }
      if (files_.printing()) files_.form_feed();
      t_.previous_tries = t_.tries;
      t_.tries = 0;
      send_ack(got->seq);
      if (t_.protocol_state != 'A') t_.protocol_state = 'F';
      break;
    }
    case 'E':
      error_packet_received(*got);
      break;
    default:
      t_.protocol_state = 'A';
      break;
  }
}

}  // namespace tolvar
