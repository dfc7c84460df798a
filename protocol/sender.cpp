#include "protocol/sender.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "files/file_names.h"
#include "protocol/extension_setup.h"
#include "protocol/long_packet.h"
#include "protocol/packet.h"
#include "protocol/send_init.h"

namespace tolvar {

namespace {

constexpr std::string_view kNoAcknowledgment = "?Unable to receive an acknowledgment from the host";

// The data field of a packet sent never makes its LEN exceed 94.
size_t field_room(int check_in_use) {
  return std::min<size_t>(PacketData::kCapacity, kMaxLen - 2 - static_cast<size_t>(check_in_use));
}

}  // namespace

Sender::Sender(PacketChannel& channel, TransferState& transfer, Settings& settings,
               TransferDisplay& display, TransferFiles& files)
    : channel_(channel), t_(transfer), settings_(settings), display_(display), files_(files) {}

void Sender::set_as_name(std::string_view name) {
  as_name_.assign(name);
  sent_name_.clear();
  // Upper case, as an 8.3 name is; as typed where Linux names are sent.
  for (char c : name)
    sent_name_ += settings_.linux_file_names
                      ? c
                      : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

TransferDisplay::Outcome Sender::send_files() {
  using Outcome = TransferDisplay::Outcome;
  // Our Send-Init opens an exchange of its own.
  t_.start_exchange(settings_);
  if (t_.protocol_state != 'A') t_.protocol_state = 'S';
  display_.show_retry_count(0);
  display_.show_in_progress(TransferDisplay::Direction::kSending);
  while (t_.protocol_state != 'C' && t_.protocol_state != 'A') {
    display_.show_packet_count(t_.packet_count);
    step();
  }
  files_.close_sent_file();
  encoder_.reset();
  clean_encoder_.reset();
  source_.reset();
  Outcome outcome = TransferDisplay::outcome_of(t_.protocol_state == 'C', t_.interrupt_flag);
  display_.end_of_transfer(TransferDisplay::Direction::kSending, outcome);
  return outcome;
}

void Sender::step() {
  switch (t_.protocol_state) {
    case 'S':
    case 'R':
      state_init();
      break;
    case 'F':
      state_file();
      break;
    case 'D':
      state_data();
      break;
    case 'Z':
      state_eof();
      break;
    case 'B':
      state_break();
      break;
    default:
      t_.protocol_state = 'A';
      break;
  }
}

Packet Sender::ours(uint8_t type, std::span<const uint8_t> data) const {
  return make_packet(type, t_.packet_number, t_.check_in_use, data);
}

void Sender::count_retry() {
  ++t_.retry_count;
  if (t_.protocol_state != 'A') display_.show_retry_count(t_.retry_count);
}

void Sender::acknowledge() {
  t_.packet_number = static_cast<uint16_t>(next_sequence(t_.packet_number));
  ++t_.packet_count;
  t_.previous_tries = t_.tries;
  t_.tries = 0;
}

void Sender::abort_with(std::string_view packet_text) {
  channel_.send_error(packet_text, t_.check_in_use);
  t_.protocol_state = 'A';
}

Received Sender::exchange(Packet packet, int limit, std::string_view give_up_text, bool decode) {
  if (t_.tries >= limit) {
    display_.show_error(kNoAcknowledgment);
    // The E packet goes with the number and the check of the packet given up.
    channel_.spack(make_packet('E', t_.packet_number, packet.check_type, give_up_text));
    t_.protocol_state = 'A';
    return Received::nothing();
  }
  ++t_.tries;
  if (!channel_.spack(packet)) {
    t_.protocol_state = 'A';
    return Received::nothing();
  }
  Received got = channel_.rpack(packet.check_type);
  if (!got) {
    if (t_.protocol_state != 'A') count_retry();
    return got;
  }
  // An N packet's check, as its length tells, is the type in use from then
  // on (the Send-Init's answer is read for the agreed type instead).
  if (got->type == 'N' && packet.type != 'S') t_.check_in_use = got->check_type;
  if (decode) decode_packet_data(got->data, receive_prefixes(t_.params));
  return got;
}

bool Sender::acknowledged(const Packet& answer) {
  switch (answer.type) {
    case 'Y':
      if (answer.seq != t_.packet_number) return false;  // sent again
      acknowledge();
      return true;
    case 'N':
      count_retry();
      // A NAK for the next packet means the partner has this one.
      if (t_.protocol_state != 'S' && t_.protocol_state != 'R' &&
          answer.seq == next_sequence(t_.packet_number)) {
        acknowledge();
        return true;
      }
      return false;
    case 'E':
      t_.protocol_state = 'A';
      display_.show_error(answer.data.text());
      return false;
    default:
      t_.protocol_state = 'A';
      return false;
  }
}

void Sender::state_init() {
  // The Send-Init and its answer go with a type-1 check.
  const std::optional<ExtensionOffer> block = opening_block(settings_);
  Packet init =
      make_packet('S', t_.packet_number, 1, init_data(settings_, t_.check_in_use, block).view());
  Received got = exchange(init, kInitTries, "Unable to send init packet", false);
  if (!got || !acknowledged(*got)) return;
  get_params(got->data.view(), settings_, t_.params, t_.check_in_use);
  t_.set_extension(agreement_of(block, got->data.view(), t_.params));
  t_.data_limit = data_limit(t_.params, t_.check_in_use);
  if (!files_.open_for_sending()) {
    abort_with(files_.error_packet());
    return;
  }
  t_.protocol_state = 'F';
}

void Sender::state_file() {
  t_.interrupt_flag = 0;
  std::string name = files_.announced_name();
  std::string sent_as = sent_name_;
  Packet header = ours('F');
  Encoder::Result r = encode_header(sent_as.empty() ? name : sent_as, header);
  const std::string& sent = sent_as.empty() ? name : sent_as;
  const bool controls = std::any_of(sent.begin(), sent.end(), [](char c) {
    return static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) == 0x7F;
  });
  if ((!r.end_of_data || controls) && files_.announces_linux_name()) {
    // A Linux name too long for the header, or holding control characters
    // (which no screen is to get), goes as its 8.3 form, and the user is
    // told.
    name = header_name(files_.current().name);
    sent_as.clear();
    if (t_.tries == 0)
      display_.show_warning(std::string(controls ? "Name holds control characters"
                                                 : "Name too long for the file header") +
                            ", sent as " + name);
    r = encode_header(name, header);
  }
  // Once per file, not again for each time the header is sent; a file
  // whose own name is no 8.3 name shows it, with what it goes as.
  if (t_.tries == 0) {
    const std::string shown_as = sent_as.empty() ? std::string() : as_name_;
    const std::string own = files_.own_name_shown();
    if (own.empty() || own == name)
      display_.show_file_name(name, shown_as, TransferDisplay::Direction::kSending);
    else
      display_.show_file_name(own, shown_as.empty() ? name : shown_as,
                              TransferDisplay::Direction::kSending);
  }
  header.data.set_length(r.length);
  Received got = exchange(header, kTries, "Unable to send file header", true);
  if (!got || !acknowledged(*got)) return;
  source_ = std::make_unique<FileRecordSource>(files_);
  const ExtensionAgreement& ext = t_.params.extension;
  // Long data fields start at the described length and double after each
  // run of packets that went through; after a loss the file goes on in
  // described ones. A packet is always sent again as it was (the partner
  // may hold it already), so the length must not outgrow the line.
  long_length_ = 0;
  clean_run_ = 0;
  shown_length_ = 0;
  if (ext.long_packets) long_length_ = field_room(t_.check_in_use);
  if (ext.clean_8bit) {
    clean_set_ = clean_line_set({settings_.send.start_of_packet, t_.params.end_of_line,
                                 ext.partner_xon, ext.partner_xoff});
    clean_encoder_ = std::make_unique<CleanEncoder>(*source_);
  } else {
    encoder_ = std::make_unique<Encoder>(*source_);
  }
  fill_data();
}

Encoder::Result Sender::encode_header(const std::string& name, Packet& header) const {
  MemorySource source(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  Encoder encoder(source);
  std::span<uint8_t> field = header.data.area().first(field_room(t_.check_in_use));
  Encoder::Result r = encoder.encode_data(send_prefixes(t_.params), t_.data_limit, field);
  // Whether the whole name went in: nothing of it is left for a next call.
  std::array<uint8_t, 8> rest{};
  Encoder::Result more = encoder.encode_data(send_prefixes(t_.params), 1, rest);
  r.end_of_data = more.length == 0;
  return r;
}

void Sender::fill_data() {
  // Long packets carry up to the agreed length (an element begun is
  // finished within it); the data limit fills a described one.
  size_t room = field_room(t_.check_in_use);
  int limit = t_.data_limit;
  if (long_length_ > room) {
    room = long_length_;
    limit = static_cast<int>(long_length_) - 5;
  }
  std::span<uint8_t> field = std::span(encoded_).first(room);
  Encoder::Result r;
  if (clean_encoder_)
    r = clean_encoder_->encode(clean_set_, send_prefixes(t_.params), limit, field);
  else
    r = encoder_->encode_data(send_prefixes(t_.params), limit, field);
  if (source_->failed()) {
    abort_with(files_.error_packet());
    return;
  }
  encoded_length_ = r.length;
  if (long_length_ != 0 && room != shown_length_ && !r.end_of_data) {
    shown_length_ = room;
    display_.show_packet_length(room);
  }
  t_.protocol_state = r.end_of_data ? 'Z' : 'D';
}

void Sender::state_data() {
  if (t_.interrupt_flag == 'C') {
    t_.protocol_state = 'A';
    return;
  }
  if (t_.interrupt_flag != 0) {
    t_.protocol_state = 'Z';
    return;
  }
  // A long packet has the tries of four described ones: it is the one
  // the line damaged, and it may not be made shorter.
  const bool is_long = encoded_length_ > field_room(t_.check_in_use);
  Received got = exchange(ours('D', std::span<const uint8_t>(encoded_.data(), encoded_length_)),
                          is_long ? kLongTries : kTries, "Unable to send data", true);
  if (!got || !acknowledged(*got)) {
    // A loss: described packets from here on in this file.
    if (long_length_ != 0 && t_.protocol_state == 'D') long_length_ = field_room(t_.check_in_use);
    clean_run_ = -1;
    return;
  }
  if (long_length_ != 0 && clean_run_ >= 0 && ++clean_run_ >= kRunToGrow) {
    long_length_ = std::min(long_length_ * 2, static_cast<size_t>(t_.params.extension.long_length));
    clean_run_ = 0;
  }
  if (got->type == 'Y' && got->data.length() == 1 &&
      (got->data.view()[0] == 'X' || got->data.view()[0] == 'Z')) {
    // The receiver asks to stop the file, or the batch.
    t_.interrupt_flag = got->data.view()[0];
    t_.protocol_state = 'Z';
    return;
  }
  fill_data();
}

void Sender::state_eof() {
  // With an interrupt: discard what you have of it.
  const uint8_t discard[1] = {'D'};
  Packet eof = ours(
      'Z', t_.interrupt_flag != 0 ? std::span<const uint8_t>(discard) : std::span<const uint8_t>{});
  Received got = exchange(eof, kTries, "Unable to send end-of-file packet", true);
  if (!got || !acknowledged(*got)) return;
  files_.close_sent_file();
  encoder_.reset();
  clean_encoder_.reset();
  source_.reset();
  if (files_.next_file(t_.interrupt_flag)) {
    if (t_.interrupt_flag == 'X') {
      display_.clear_warning();
      t_.interrupt_flag = 0;
    }
    t_.protocol_state = 'F';
  } else {
    t_.protocol_state = 'B';
  }
}

void Sender::state_break() {
  Received got = exchange(ours('B'), kTries, "Unable to send break packet", true);
  if (!got || !acknowledged(*got)) return;
  t_.protocol_state = 'C';
}

}  // namespace tolvar
