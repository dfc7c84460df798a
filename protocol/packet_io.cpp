#include "protocol/packet_io.h"

#include <algorithm>

#include "protocol/remote_request.h"

namespace tolvar {

namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlE = 0x05;
constexpr uint8_t kCtrlX = 0x18;
constexpr uint8_t kCtrlZ = 0x1A;

using Direction = TransferDisplay::Direction;

// The characters of a received line that carry a CWD password, for the
// DEBUG line. A packet cut short (or a damaged one) is looked at from its
// TYPE to the end of the line, so what may be a password is masked too.
HiddenRange password_in_line(std::span<const uint8_t> line, const ParsedPacket& p, uint8_t mark,
                             const Prefixes& prefixes) {
  std::span<const uint8_t> data = p.data;
  uint8_t type = p.type;
  if (p.status != ParsedPacket::Status::kOk && p.status != ParsedPacket::Status::kBadCheck) {
    size_t at = 0;
    while (at < line.size() && line[at] != mark) ++at;
    if (at + 4 > line.size()) return {};
    type = line[at + 3];
    data = line.subspan(at + 4);
  }
  HiddenRange r = received_password(type, data, prefixes);
  if (r.from == r.to) return {};
  const auto offset = static_cast<size_t>(data.data() - line.data());
  return {offset + r.from, offset + r.to};
}

}  // namespace

PacketIo::PacketIo(Platform& platform, const Settings& settings, SerialPort& port,
                   TransferState& transfer, TransferDisplay& display)
    : platform_(platform),
      settings_(settings),
      port_(port),
      transfer_(transfer),
      display_(display) {}

bool PacketIo::spack(const Packet& packet) {
  // Everything received and not read goes, also what the line holds that
  // the receive handler has not taken yet.
  port_.port_flush();
  port_.service();
  port_.port_flush();
  std::span<const uint8_t> data = packet.data.view();
  for (uint8_t c : data) {
    if ((c & 0x80) && !transfer_.non_ascii_warned) {
      display_.show_non_ascii_warning();
      transfer_.non_ascii_warned = true;
    }
  }
  last_seq_ = packet.seq;
  const PacketFrame frame{settings_.send.start_of_packet, transfer_.params.end_of_line};
  // A data field longer than a described packet carries goes in a long one
  // (the sender makes such fields only while long packets are in use).
  const bool long_form = data.size() > kMaxLen - 2 - static_cast<size_t>(packet.check_type);
  size_t n = long_form ? build_long_packet(frame, packet.seq, packet.type, data,
                                           std::span(packet_).first(kPacketSize))
                       : build_packet(frame, packet.seq, packet.type, data, packet.check_type,
                                      std::span<uint8_t, kMaxPacket>(packet_.data(), kMaxPacket));
  if (n == 0) return false;
  answer_extra_ = long_form ? line_time(n) : 0;
  packet_[n] = 0;
  const bool secret = !packet.hidden.empty();
  if (settings_.debug) {
    // MARK, LEN, SEQ and TYPE come before the data.
    size_t from = secret ? packet.hidden.from + 4 : 0;
    size_t to = secret ? packet.hidden.to + 4 : 0;
    display_.show_debug_packet(Direction::kSending, std::span(packet_.data(), n), from, to);
  }
  bool sent = true;
  for (int i = 0; sent && i < transfer_.params.send.padding; ++i)
    sent = port_.port_output(transfer_.params.send.padchar);
  if (sent) sent = port_.port_output(std::span<const uint8_t>(packet_.data(), n));
  // A packet that carried a password is not kept once it has gone.
  if (secret) wipe(packet_);
  return sent;
}

bool PacketIo::send_error(std::string_view text, uint8_t check_type) {
  return spack(make_packet('E', last_seq_, check_type, text));
}

void PacketIo::user_intervention(uint8_t check_type) {
  send_error("User intervention", check_type);
  transfer_.protocol_state = 'A';
}

std::optional<uint8_t> PacketIo::get_char() {
  // The time-out runs from when the wait for the character begins: one
  // already received needs no clock.
  const bool timed = settings_.timer && transfer_.params.send.timeout != 0;
  std::optional<Millis> deadline;
  uint8_t& interrupt = transfer_.interrupt_flag;
  for (;;) {
    if (std::optional<PortChar> pc = port_.port_input()) {
      uint8_t c = pc->ch;
      if (settings_.current_port().parity != kParityNone) c &= 0x7F;
      return c;
    }
    if (port_.line_lost() || interrupt == 'C') return std::nullopt;
    while (std::optional<KeyEvent> key = platform_.poll_key(WaitKeys::kInterrupts)) {
      switch (key->ascii) {
        case '\r':
          return std::nullopt;
        case kCtrlC:
          interrupt = 'C';
          return std::nullopt;
        case kCtrlE:
        case kCtrlX:
        case kCtrlZ:
          interrupt = static_cast<uint8_t>(key->ascii + 0x40);
          break;
        default:
          break;  // any other key is consumed and ignored
      }
    }
    if (timed && !deadline) {
      deadline = platform_.now() + Millis{transfer_.params.send.timeout} * 1000 + answer_extra_;
      answer_extra_ = 0;
    }
    else if (deadline && platform_.now() >= *deadline)
      return std::nullopt;
    platform_.wait_input(WaitKeys::kInterrupts, deadline);
  }
}

Millis PacketIo::line_time(size_t chars) const {
  // Ten bits a character; a line of unknown speed is taken as a slow one.
  const uint16_t index = settings_.current_port().baud_index;
  const uint32_t bps = index < kBaudRates.size() ? kBaudRates[index].bps : 1200;
  return static_cast<Millis>(chars * 10 * 1000 / std::max<uint32_t>(bps, 45));
}

size_t PacketIo::line_bound() const {
  const ExtensionAgreement& ext = transfer_.params.extension;
  if (!ext.long_packets) return kLineSize;
  return std::min(kLongLineSize, static_cast<size_t>(ext.long_length) + long_packet::kOverhead);
}

Received PacketIo::rpack(uint8_t check_type) {
  const uint8_t& interrupt = transfer_.interrupt_flag;
  // A Ctrl-C that came before this read (while the packet before it went
  // out, waiting out the host's XOFF) ends the transfer as one during the
  // read does, even when the answer is already waiting in the line.
  if (interrupt == 'C') {
    transfer_.protocol_state = 'A';
    return Received::aborted();
  }
  const uint8_t flag_before = interrupt;
  const uint8_t eol = settings_.receive_end_of_line;

  bool timed_out = false;
  line_length_ = 0;
  const size_t bound = line_bound();
  // What the line has brought already, up to the end of line, is taken at
  // once; get_char waits for the next character when none is held. (With
  // parity, each character is get_char's to strip.)
  const bool take_runs = settings_.current_port().parity == kParityNone;
  for (bool end = false; !end;) {
    uint8_t* to = line_.data() + line_length_;
    size_t n = take_runs ? port_.port_input_until(std::span(to, bound - line_length_), eol) : 0;
    if (n == 0) {
      std::optional<uint8_t> c = get_char();
      if (!c) {
        timed_out = true;
        break;
      }
      *to = *c;
      n = 1;
    }
    // A run ends at the first end of line, if it has one.
    line_length_ += n;
    if (to[n - 1] == eol) {
      if (line_length_ == 1) {
        line_length_ = 0;  // a bare end-of-line is no packet
        continue;
      }
      end = true;
    } else if (line_length_ == bound) {
      line_length_ = 0;  // too long: discard it
    }
  }
  line_[line_length_] = 0;

  const PortRecord& rec = settings_.current_port();
  if (!timed_out && rec.handshake) {
    // The line turns around when the partner sends the handshake character.
    for (;;) {
      std::optional<uint8_t> c = get_char();
      if (!c) {
        timed_out = true;
        break;
      }
      if (*c == rec.handshake_char) break;
    }
  }

  // While long packets are in use, a D packet may come in either form.
  const ExtensionAgreement& ext = transfer_.params.extension;
  std::optional<LongParsed> long_p;
  if (ext.long_packets) {
    long_p = parse_long_packet(line(), settings_.receive.start_of_packet, eol,
                               static_cast<size_t>(ext.long_length));
    if (long_p->status == LongParsed::Status::kNotLong) long_p.reset();
  }
  ParsedPacket p = parse_packet(line(), settings_.receive.start_of_packet, eol, check_type);
  // The line as it came, also when the wait for it ended before its end.
  if (settings_.debug) {
    HiddenRange hide = password_in_line(line(), p, settings_.receive.start_of_packet,
                                        receive_prefixes(transfer_.params));
    display_.show_debug_packet(Direction::kReceiving, line(), hide.from, hide.to);
  }

  if (timed_out) {
    if (interrupt == 'C') {
      transfer_.protocol_state = 'A';
      return Received::aborted();
    }
    if (interrupt == 'E') {
      user_intervention(check_type);
      return Received::aborted();
    }
    if (interrupt != flag_before) display_.show_interrupt_notice(interrupt);
    return Received::nothing();
  }

  if (interrupt != flag_before) {
    if (interrupt == 'E') {
      user_intervention(check_type);
      return Received::aborted();
    }
    if (interrupt == 'C') {  // Ctrl-C from outside between two characters
      transfer_.protocol_state = 'A';
      return Received::aborted();
    }
    display_.show_interrupt_notice(interrupt);
  }

  if (long_p) {
    // Only D packets take the long form; anything else is damaged.
    if (long_p->status != LongParsed::Status::kOk || long_p->type != 'D')
      return Received::nothing();
    last_seq_ = long_p->seq;
    Packet packet;
    packet.type = long_p->type;
    packet.seq = long_p->seq;
    packet.check_type = check_type;
    packet.data.set(long_p->data);
    return packet;
  }
  if (p.status != ParsedPacket::Status::kOk) return Received::nothing();
  last_seq_ = p.seq;
  Packet packet;
  packet.type = p.type;
  packet.seq = p.seq;
  packet.check_type = p.check_type;
  packet.data.set(p.data);
  return packet;
}

}  // namespace tolvar
