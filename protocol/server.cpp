#include "protocol/server.h"

#include <cctype>

#include "files/file_names.h"
#include "protocol/encoding.h"
#include "protocol/extension_setup.h"
#include "protocol/packet.h"
#include "protocol/send_init.h"

namespace tolvar {

namespace {

// A request's log line stays one readable line whatever the partner sent.
constexpr size_t kLoggedNameMax = 40;
constexpr size_t kLoggedFilesMax = 160;

void append_printable(std::string& out, std::string_view text, size_t max) {
  size_t n = 0;
  for (char ch : text) {
    if (n == max) {
      out += "...";
      return;
    }
    auto c = static_cast<unsigned char>(ch);
    out += c >= 0x20 && c < 0x7F ? ch : '?';
    ++n;
  }
}

// The display of one served transfer: everything goes on to the program's
// display, and the file names, the last error and the outcome are kept for
// the request's log line.
class ServedTransfer : public TransferDisplay {
 public:
  explicit ServedTransfer(TransferDisplay& inner) : inner_(inner) {}

  void start() override { inner_.start(); }
  void new_file() override { inner_.new_file(); }
  void show_file_name(std::string_view name, std::string_view as_name,
                      Direction direction) override {
    inner_.show_file_name(name, as_name, direction);
    // A header sent again shows its name again; the log names it once.
    std::string_view shown = as_name.empty() ? name : as_name;
    if (shown == last_name_) return;
    last_name_.assign(shown);
    if (files_.size() >= kLoggedFilesMax) return;
    if (!files_.empty()) files_ += ' ';
    append_printable(files_, as_name.empty() ? name : as_name, kLoggedNameMax);
  }
  void update_bytes(uint64_t bytes, uint64_t divisor) override {
    inner_.update_bytes(bytes, divisor);
  }
  void show_packet_count(uint16_t count) override { inner_.show_packet_count(count); }
  void show_retry_count(uint16_t count) override { inner_.show_retry_count(count); }
  void show_error(std::string_view text, InRemote in_remote) override {
    inner_.show_error(text, in_remote);
    error_.clear();
    append_printable(error_, text, kLoggedNameMax * 2);
  }
  void show_warning(std::string_view text, InRemote in_remote) override {
    inner_.show_warning(text, in_remote);
  }
  void show_interrupt_notice(uint8_t flag) override { inner_.show_interrupt_notice(flag); }
  void show_non_ascii_warning() override { inner_.show_non_ascii_warning(); }
  void clear_warning() override { inner_.clear_warning(); }
  void show_in_progress(Direction direction) override { inner_.show_in_progress(direction); }
  void end_of_transfer(Direction direction, Outcome outcome) override {
    inner_.end_of_transfer(direction, outcome);
    outcome_ = outcome;
  }
  void show_debug_packet(Direction direction, std::span<const uint8_t> chars, size_t hide_from,
                         size_t hide_to) override {
    inner_.show_debug_packet(direction, chars, hide_from, hide_to);
  }
  void set_screen_output(bool on) override { inner_.set_screen_output(on); }
  bool screen_output() const override { return inner_.screen_output(); }

  // The names of the files sent, as the log gives them.
  const std::string& sent_files() const { return files_; }
  // "Completed", "Interrupted", "Failed: ?Unable to receive data".
  std::string outcome(uint8_t protocol_state) const {
    std::string s(outcome_ ? outcome_text(*outcome_)
                           : std::string_view(protocol_state == 'C' ? "Completed" : "Failed"));
    if (!error_.empty() && outcome_ != Outcome::kCompleted) {
      s += ": ";
      s += error_;
    }
    return s;
  }

 private:
  TransferDisplay& inner_;
  std::string files_;
  std::string last_name_;
  std::string error_;
  std::optional<Outcome> outcome_;
};

// "FOO.TXT: Completed", "BIG.TXT (discarded): Interrupted".
std::string summary(std::string files, std::string_view outcome) {
  if (!files.empty()) files += ": ";
  files += outcome;
  return files;
}

// The local names the received files went to, each with what became of it
// when it was not stored whole.
std::string received_files(const ReceiveReport& report) {
  std::string s;
  for (const ReceivedFile& f : report.files) {
    if (s.size() >= kLoggedFilesMax) {
      s += " ...";
      return s;
    }
    if (!s.empty()) s += ' ';
    append_printable(s, f.name, kLoggedNameMax);
    if (f.end == ReceivedFile::End::kDiscarded) s += " (discarded)";
    if (f.end == ReceivedFile::End::kKept) s += " (kept)";
  }
  if (report.more_files != 0) s += " ...";
  return s;
}

bool is_blank(uint8_t c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::optional<FileControlBlock> parse_requested_name(std::span<const uint8_t> text,
                                                     const Drives& drives) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_blank(text[i])) ++i;
  FileControlBlock fcb;
  if (i + 1 < n && text[i + 1] == ':') {
    uint8_t letter = static_cast<uint8_t>(std::toupper(text[i]));
    if (letter < 'A' || letter > 'Z' || !drives.names_drive(static_cast<char>(letter)))
      return std::nullopt;
    // Only the current drive's directory is served.
    if (letter - 'A' + 1 != drives.default_drive()) return std::nullopt;
    i += 2;
  }
  size_t pos = 0;  // the next of the 11 name bytes
  size_t end = 8;  // where the current part ends
  bool named = false;
  bool dotted = false;
  for (; i < n && !is_blank(text[i]); ++i) {
    auto c = static_cast<char>(text[i]);
    if (c == '.') {
      if (dotted || !named) return std::nullopt;  // "..", ".X" or a second dot
      dotted = true;
      pos = 8;
      end = 11;
      continue;
    }
    if (c == '*') {
      while (pos < end) fcb.name[pos++] = '?';
      named = true;
      continue;
    }
    if (c != '?' && !is_name83_char(c)) return std::nullopt;  // "/", "\", ":", controls
    if (pos >= end) return std::nullopt;                      // too long for 8.3
    fcb.name[pos++] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    named = true;
  }
  while (i < n && is_blank(text[i])) ++i;
  if (i != n || !named) return std::nullopt;
  if (dotted && pos == 8) return std::nullopt;  // "FOO." names no extension
  return fcb;
}

std::optional<SendSpec> requested_files(std::span<const uint8_t> text, const Drives& drives) {
  std::string name(text.begin(), text.end());
  while (!name.empty() && is_blank(static_cast<uint8_t>(name.back()))) name.pop_back();
  size_t lead = 0;
  while (lead < name.size() && is_blank(static_cast<uint8_t>(name[lead]))) ++lead;
  name.erase(0, lead);
  if (std::optional<FileControlBlock> fcb = parse_requested_name(text, drives)) {
    bool wild = false;
    for (char c : fcb->name) wild |= c == '?';
    // The name without its drive: the file of exactly that name when the
    // 8.3 view has none ("abcdefghij"), or the Linux pattern of a wildcard.
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    // Longer than any Linux name: the 8.3 pattern alone is looked for.
    if (name.size() > kLinuxNameMax) name.clear();
    return SendSpec{*fcb, wild, name, false};
  }
  if (name.empty() || name.size() > kLinuxNameMax || name.front() == '.') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // another drive's form
  for (char c : name) {
    auto u = static_cast<uint8_t>(c);
    if (c == '/' || c == '\\' || is_blank(u) || u < 0x20 || u == 0x7F) return std::nullopt;
  }
  return SendSpec{FileControlBlock{}, name.find('*') != std::string::npos, name, true};
}

std::optional<Server::End> Server::serve_one() {
  // Each request is an exchange of its own, except the one an init-info
  // exchange prepared.
  if (!init_info_agreed_) transfer_.start_exchange(settings_);
  init_info_agreed_ = false;
  // Requests come, and their short answers go, with a type-1 check.
  transfer_.check_in_use = 1;
  // What ^X, ^Z or ^E left from the last request is over; ^C stays, so
  // that it ends server mode at the next wait.
  if (transfer_.interrupt_flag != 'C') transfer_.interrupt_flag = 0;
  transfer_.protocol_state = 0;

  Received request = channel_.rpack(1);
  if (!request) {
    if (transfer_.interrupt_flag == 'C') return End::kInterrupted;
    channel_.spack(make_packet('N', 0, 1));
    return std::nullopt;
  }
  switch (request->type) {
    case 'S':
      on_send_init(*request);
      break;
    case 'R':
      on_receive_init(*request);
      break;
    case 'G':
      return on_generic(*request);
    case 'I':
      on_init_info(*request);
      break;
    case 'E': {
      std::string req = "error packet ";
      append_printable(req, request->data.text(), kLoggedNameMax * 2);
      log(req, "ignored");
      break;
    }
    default: {
      const uint8_t type = request->type;
      std::string req(1, static_cast<char>(type >= 0x20 && type < 0x7F ? type : '?'));
      req += " packet";
      refuse(req, server_text::kUnknownServerCommand);
      break;
    }
  }
  return std::nullopt;
}

bool Server::exchange_parameters(const Packet& request) {
  get_params(request.data.view(), settings_, transfer_.params, transfer_.check_in_use);
  transfer_.answered_block = answering_block(settings_, request.data.view());
  const std::optional<ExtensionOffer>& block = transfer_.answered_block;
  transfer_.set_extension(agreement_of(block, request.data.view(), transfer_.params));
  transfer_.data_limit = data_limit(transfer_.params, transfer_.check_in_use);
  // The answer goes with a type-1 check; the agreed type holds after it.
  return channel_.spack(make_packet(
      'Y', request.seq, 1, init_data(transfer_.params, transfer_.check_in_use, block).view()));
}

void Server::on_send_init(const Packet& request) {
  if (!exchange_parameters(request)) {
    log("SEND", "Failed: the acknowledgement could not be sent");
    return;
  }
  transfer_.packet_number = static_cast<uint16_t>(next_sequence(request.seq));
  transfer_.protocol_state = 'F';
  ServedTransfer served(display_);
  ReceiveReport report = machines_.receive(
      served, ReceiveStart{.state = 'F', .pre_received = std::nullopt, .local_name = nullptr});
  log("SEND", summary(received_files(report), served.outcome(transfer_.protocol_state)));
}

void Server::on_receive_init(const Packet& packet) {
  // The name is encoded like any data field.
  PacketData name = packet.data;
  decode_packet_data(name, receive_prefixes(transfer_.params));
  std::string request = "GET ";
  append_printable(request, name.text(), kLoggedNameMax);

  std::optional<SendSpec> spec = requested_files(name.view(), drives_);
  if (!spec) {
    refuse(request, server_text::kIllegalFileName);
    return;
  }
  std::vector<DirEntry> matches = files_to_send(drives_, *spec, Drives::Reach::kInside);
  if (matches.empty()) {
    refuse(request, server_text::kFileNotFound);
    return;
  }
  std::string names;
  for (const DirEntry& e : matches) {
    if (names.size() >= kLoggedFilesMax) {
      names += " ...";
      break;
    }
    if (!names.empty()) names += ' ';
    if (e.fits83)
      names += text_of_name83(e.name);
    else
      append_printable(names, e.path.substr(e.path.rfind('/') + 1), kLoggedNameMax);
  }
  transfer_.protocol_state = 'R';
  // The Send-Init proposes the block-check type set, as SEND's does; the
  // type 1 of the wait for a request is not a choice of the user's.
  transfer_.check_in_use = settings_.block_check_type;
  ServedTransfer served(display_);
  machines_.send(served, *spec);
  log(request, summary(served.sent_files().empty() ? names : served.sent_files(),
                       served.outcome(transfer_.protocol_state)));
}

std::optional<Server::End> Server::on_generic(const Packet& request) {
  // The subcommand letter is looked at as it came; it needs no decoding.
  std::span<const uint8_t> d = request.data.view();
  const uint8_t letter = d.empty() ? 0 : d[0];
  if (letter == 'F' || letter == 'L') {
    // The loop ends whether or not it went.
    channel_.spack(make_packet('Y', request.seq, transfer_.check_in_use));
    log(letter == 'F' ? "FINISH" : "LOGOUT", "acknowledged, server mode ends");
    return End::kFinished;
  }
  std::string req = "generic command";
  if (letter >= 0x20 && letter < 0x7F) (req += ' ') += static_cast<char>(letter);
  refuse(req, server_text::kUnknownGenericCommand);
  return std::nullopt;
}

void Server::on_init_info(const Packet& request) {
  bool sent = exchange_parameters(request);
  init_info_agreed_ = sent;
  log("init-info", sent ? "parameters exchanged" : "Failed: the acknowledgement could not be sent");
}

void Server::refuse(std::string_view request, std::string_view text) {
  channel_.send_error(text, transfer_.check_in_use);
  std::string outcome = "refused: ";
  outcome += text;
  log(request, outcome);
}

void Server::log(std::string_view request, std::string_view outcome) {
  if (log_ == nullptr) return;
  std::string line = "Server: ";
  line += request;
  line += " -> ";
  line += outcome;
  log_->served(line);
}

}  // namespace tolvar
