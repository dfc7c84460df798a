#include "protocol/packet_io.h"

#include "command/program.h"

namespace tolvar {

namespace {

constexpr int kSendDebugRow = 12;
constexpr int kReceiveDebugRow = 14;
constexpr int kWarningRow = 11;
constexpr int kFieldColumn = 22;

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlE = 0x05;
constexpr uint8_t kCtrlX = 0x18;
constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

PacketIo::PacketIo(Platform& platform, Settings& settings, SerialPort& port, Video& video,
                   TransferState& transfer, uint8_t& interrupt_flag, uint8_t& protocol_state,
                   uint8_t& check_in_use)
    : platform_(platform),
      settings_(settings),
      port_(port),
      video_(video),
      transfer_(transfer),
      interrupt_(interrupt_flag),
      protocol_state_(protocol_state),
      check_in_use_(check_in_use) {}

PacketIo::PacketIo(Program& program, SerialPort& port, TransferState& transfer)
    : PacketIo(program.platform(), program.settings(), port, program.video(), transfer,
               program.interrupt_flag(), program.protocol_state(), program.block_check_in_use()) {}

void PacketIo::show_debug(int row, std::string_view label, std::span<const uint8_t> chars,
                          size_t hide_from, size_t hide_to) {
  Console& con = platform_.console();
  auto put = [&] {
    con.out(label);
    for (size_t i = 0; i < chars.size(); ++i)
      con.out(i >= hide_from && i < hide_to ? uint8_t{'*'} : chars[i]);
  };
  if (con.plain()) {
    // A log has no rows to come back to: one line per packet.
    con.out("\r\n");
    put();
    con.out("\r\n");
    return;
  }
  // The packet may run on into the next row, so that one is cleared too.
  video_.set_cursor(row, 0);
  video_.clear_to_end_of_line();
  con.out("\r\n");
  video_.clear_to_end_of_line();
  video_.set_cursor(row, 0);
  put();
}

void PacketIo::show_warning(std::string_view text) {
  Console& con = platform_.console();
  if (con.plain()) {
    con.out("\r\n");
    con.out(text);
    return;
  }
  video_.set_cursor(kWarningRow, kFieldColumn);
  video_.clear_to_end_of_line();
  con.out(text);
}

void PacketIo::show_interrupt_notice() {
  if (transfer_.screen_output) return;
  show_warning(interrupt_ == 'X' ? "File interrupt" : "File group interrupt");
}

bool PacketIo::spack(uint8_t type) {
  // Everything received and not read goes, also what the line holds that
  // the receive handler has not taken yet.
  port_.port_flush();
  port_.service();
  port_.port_flush();
  std::span<const uint8_t> data = transfer_.data.view();
  for (uint8_t c : data) {
    if ((c & 0x80) && !transfer_.non_ascii_warned) {
      show_warning("Warning - Non Ascii char");
      transfer_.non_ascii_warned = true;
    }
  }
  size_t n = build_packet({settings_.send.start_of_packet, settings_.end_of_line},
                          transfer_.packet_sequence, type, data, check_in_use_,
                          std::span<uint8_t, kMaxPacket>(packet_.data(), kMaxPacket));
  packet_[n] = 0;
  if (settings_.debug) {
    // MARK, LEN, SEQ and TYPE come before the data.
    size_t from = transfer_.hide_to > transfer_.hide_from ? transfer_.hide_from + 4 : 0;
    size_t to = transfer_.hide_to > transfer_.hide_from ? transfer_.hide_to + 4 : 0;
    show_debug(kSendDebugRow, "Spack:  ", std::span(packet_.data(), n), from, to);
  }
  transfer_.hide_from = transfer_.hide_to = 0;
  for (int i = 0; i < settings_.send.padding; ++i)
    if (!port_.port_output(settings_.send.padchar)) return false;
  for (size_t i = 0; i < n; ++i)
    if (!port_.port_output(packet_[i])) return false;
  return true;
}

bool PacketIo::send_error(std::string_view text) {
  transfer_.data.set(text);
  return spack('E');
}

void PacketIo::user_intervention() {
  send_error("User intervention");
  protocol_state_ = 'A';
}

std::optional<uint8_t> PacketIo::get_char() {
  std::optional<Millis> deadline;
  if (settings_.timer && settings_.send.timeout != 0)
    deadline = platform_.now() + Millis{settings_.send.timeout} * 1000;
  Console& con = platform_.console();
  // Lines typed ahead into a plain console belong to the command loop.
  const bool read_keys = !con.plain();
  for (;;) {
    if (std::optional<PortChar> pc = port_.port_input()) {
      uint8_t c = pc->ch;
      if (settings_.current_port().parity != kParityNone) c &= 0x7F;
      return c;
    }
    if (port_.line_lost() || interrupt_ == 'C') return std::nullopt;
    if (read_keys) {
      while (std::optional<KeyEvent> key = con.poll_key()) {
        switch (key->ascii) {
          case '\r':
            return std::nullopt;
          case kCtrlC:
            interrupt_ = 'C';
            return std::nullopt;
          case kCtrlE:
          case kCtrlX:
          case kCtrlZ:
            interrupt_ = static_cast<uint8_t>(key->ascii + 0x40);
            break;
          default:
            break;  // any other key is consumed and ignored
        }
      }
    }
    Millis now = platform_.now();
    if (deadline && now >= *deadline) return std::nullopt;
    if (read_keys && !con.input_ended())
      platform_.wait(deadline);
    else
      platform_.wait_for_line(deadline.value_or(now + kIdleWait));
  }
}

std::optional<uint8_t> PacketIo::rpack() {
  const uint8_t flag_before = interrupt_;
  const uint8_t eol = settings_.receive_end_of_line;

  bool timed_out = false;
  line_length_ = 0;
  for (;;) {
    std::optional<uint8_t> c = get_char();
    if (!c) {
      timed_out = true;
      break;
    }
    line_[line_length_++] = *c;
    if (*c == eol) {
      if (line_length_ == 1) {
        line_length_ = 0;  // a bare end-of-line is no packet
        continue;
      }
      break;
    }
    if (line_length_ == kLineSize) line_length_ = 0;  // too long: discard it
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

  // The line as it came, also when the wait for it ended before its end.
  if (settings_.debug) show_debug(kReceiveDebugRow, "Rpack:  ", line());

  if (timed_out) {
    if (interrupt_ == 'C') {
      protocol_state_ = 'A';
    } else if (interrupt_ == 'E') {
      user_intervention();
    } else if (interrupt_ != flag_before) {
      show_interrupt_notice();
    }
    return std::nullopt;
  }

  if (interrupt_ != flag_before) {
    if (interrupt_ == 'E') {
      user_intervention();
      return std::nullopt;
    }
    if (interrupt_ == 'C') {  // Ctrl-C from outside between two characters
      protocol_state_ = 'A';
      return std::nullopt;
    }
    show_interrupt_notice();
  }

  ParsedPacket p = parse_packet(line(), settings_.receive.start_of_packet, eol, check_in_use_);
  if (p.status != ParsedPacket::Status::kOk) return std::nullopt;
  // S and N packets bring their own check length, which stays in use.
  check_in_use_ = p.check_type;
  transfer_.data.set(p.data);
  transfer_.packet_sequence = p.seq;
  return p.type;
}

}  // namespace tolvar
