#include "files/transfer_displays.h"

namespace tolvar {

namespace {

// Three line ends, then rows 3 to 11; "None" belongs to the static text.
constexpr std::string_view kStaticText =
    "\r\n\r\n\r\n"
    "           File name:\r\n"
    "  KBytes transferred:\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "   Number of packets:\r\n"
    "   Number of retries:\r\n"
    "          Last error: None\r\n"
    "        Last warning: None";

constexpr std::string_view kPercentLabel = "\r Percent transferred:";

std::string_view state_label(TransferDisplay::Direction direction) {
  return direction == TransferDisplay::Direction::kSending ? "Sending" : "Receiving";
}

std::string_view interrupt_text(uint8_t interrupt_flag) {
  return interrupt_flag == 'X' ? "File interrupt" : "File group interrupt";
}

constexpr std::string_view kNonAsciiWarning = "Warning - Non Ascii char";

std::string_view debug_label(TransferDisplay::Direction direction) {
  return direction == TransferDisplay::Direction::kSending ? "Spack:  " : "Rpack:  ";
}

void put_masked(Console& con, std::string_view label, std::span<const uint8_t> chars,
                size_t hide_from, size_t hide_to) {
  con.out(label);
  for (size_t i = 0; i < chars.size(); ++i)
    con.out(i >= hide_from && i < hide_to ? uint8_t{'*'} : chars[i]);
}

// A text from outside (a partner's error text, a received name) as it may
// be shown: each control character as ^ and its letter (DEL as ^?), so
// that none moves the cursor off the text's row.
std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
    } else {
      out += ch;
    }
  }
  return out;
}

// What fits a field from column 22 to the end of its row.
std::string field_text(std::string_view text) {
  std::string out = visible(text);
  const size_t room = Screen::kCols - ScreenTransferDisplay::kFieldColumn;
  if (out.size() > room) out.resize(room);
  return out;
}

// The file-name field's text: the sender shows the name it is sent as
// after "  as  ", the receiver the local name after " AS ".
std::string name_text(std::string_view name, std::string_view as_name,
                      TransferDisplay::Direction direction) {
  std::string text(name);
  if (!as_name.empty()) {
    text += direction == TransferDisplay::Direction::kSending ? "  as  " : " AS ";
    text += as_name;
  }
  return visible(text);
}

std::string decimal(uint64_t value) {
  return std::to_string(value);
}

}  // namespace

// --- the transfer screen ---

void ScreenTransferDisplay::to_field(int row, bool clear) {
  video_.set_cursor(row, kFieldColumn);
  if (clear) video_.clear_to_end_of_line();
}

void ScreenTransferDisplay::print_number(uint64_t value) {
  con_.out(decimal(value));
}

void ScreenTransferDisplay::start() {
  video_.clear_screen();
  video_.home_cursor();
  con_.out(kStaticText);
  video_.show_line25_message(kHelpLine);
  percent_label_shown_ = false;
}

void ScreenTransferDisplay::new_file() {
  last_kbytes_ = kInvalid;
  last_percent_bytes_ = kInvalid;
}

void ScreenTransferDisplay::show_file_name(std::string_view name, std::string_view as_name,
                                           Direction direction) {
  if (screen_output()) return;
  to_field(kFileNameRow, true);
  std::string text = name_text(name, as_name, direction);
  const size_t room = Screen::kCols - kFieldColumn;
  if (text.size() > room) text.resize(room);
  con_.out(text);
}

// The fields are redrawn when the value they show is another; KBytes and
// the byte count are taken whole, so a large file neither wraps the field
// nor skips a kilobyte.
void ScreenTransferDisplay::update_bytes(uint64_t bytes, uint64_t divisor) {
  if (screen_output()) return;
  uint64_t kbytes = bytes / 1024;
  if (kbytes != last_kbytes_) {
    last_kbytes_ = kbytes;
    to_field(kKBytesRow, false);
    print_number(kbytes);
  }
  if (bytes == last_percent_bytes_) return;
  last_percent_bytes_ = bytes;
  if (divisor == 0) return;  // receiving, or a file under 100 bytes
  if (!percent_label_shown_) {
    to_field(kPercentRow, true);
    con_.out(kPercentLabel);
    percent_label_shown_ = true;
  }
  to_field(kPercentRow, true);
  uint64_t percent = bytes / divisor;
  print_number(percent > 100 ? 100 : percent);
  con_.out('%');
}

void ScreenTransferDisplay::show_packet_count(uint16_t count) {
  if (screen_output()) return;
  to_field(kPacketsRow, false);
  print_number(count);
}

void ScreenTransferDisplay::show_packet_length(size_t length) {
  if (screen_output()) return;
  video_.set_cursor(kPacketLengthRow, 0);
  video_.clear_to_end_of_line();
  con_.out("       Packet length: ");
  print_number(length);
}

void ScreenTransferDisplay::show_retry_count(uint16_t count) {
  if (screen_output()) return;
  to_field(kRetriesRow, false);
  print_number(count);
}

void ScreenTransferDisplay::show_error(std::string_view text, InRemote) {
  if (screen_output()) {
    con_.out("\r\n");
    con_.out(visible(text));
    return;
  }
  to_field(kErrorRow, false);
  con_.out(field_text(text));
}

void ScreenTransferDisplay::show_warning(std::string_view text, InRemote) {
  to_field(kWarningRow, true);
  con_.out(field_text(text));
}

void ScreenTransferDisplay::show_interrupt_notice(uint8_t interrupt_flag) {
  if (screen_output()) return;
  show_warning(interrupt_text(interrupt_flag), InRemote::kShown);
}

void ScreenTransferDisplay::show_non_ascii_warning() {
  show_warning(kNonAsciiWarning, InRemote::kShown);
}

void ScreenTransferDisplay::clear_warning() {
  if (screen_output()) return;
  to_field(kWarningRow, true);
}

// The state field with its label, from column 0 so that the label ends in
// column 20 like the others.
void ScreenTransferDisplay::show_state(Direction direction, std::string_view state) {
  to_field(kStateRow, true);
  con_.out(direction == Direction::kSending ? "\r             Sending: "
                                            : "\r           Receiving: ");
  con_.out(state);
}

void ScreenTransferDisplay::show_in_progress(Direction direction) {
  show_state(direction, "In progress");
}

void ScreenTransferDisplay::end_of_transfer(Direction direction, Outcome outcome) {
  if (screen_output()) {
    set_screen_output(false);
    return;
  }
  if (direction == Direction::kSending && outcome == Outcome::kCompleted) {
    to_field(kPercentRow, true);
    con_.out("\r Percent transferred: 100%");
  }
  // With its label also when the transfer never got under way (a GET
  // that got no answer).
  show_state(direction, outcome_text(outcome));
  if (settings_.bell) con_.out("\a\a");
  video_.clear_line25();
  video_.set_cursor(kEndRow, 0);
}

void ScreenTransferDisplay::show_debug_packet(Direction direction, std::span<const uint8_t> chars,
                                              size_t hide_from, size_t hide_to) {
  int row = direction == Direction::kSending ? kSendDebugRow : kReceiveDebugRow;
  // The packet may run on into the next row, so that one is cleared too.
  video_.set_cursor(row, 0);
  video_.clear_to_end_of_line();
  con_.out("\r\n");
  video_.clear_to_end_of_line();
  video_.set_cursor(row, 0);
  put_masked(con_, debug_label(direction), chars, hide_from, hide_to);
}

// --- plain lines ---

void PlainTransferDisplay::line(std::string_view text) {
  con_.out("\r\n");
  con_.out(text);
}

void PlainTransferDisplay::start() {
  packets_ = 0;
  retries_ = 0;
  last_error_ = "None";
}

void PlainTransferDisplay::show_file_name(std::string_view name, std::string_view as_name,
                                          Direction direction) {
  if (screen_output()) return;
  line("File name: " + name_text(name, as_name, direction));
}

void PlainTransferDisplay::show_error(std::string_view text, InRemote) {
  last_error_ = visible(text);
  line(last_error_);
}

void PlainTransferDisplay::show_warning(std::string_view text, InRemote) {
  line(visible(text));
}

void PlainTransferDisplay::show_interrupt_notice(uint8_t interrupt_flag) {
  if (screen_output()) return;
  line(interrupt_text(interrupt_flag));
}

void PlainTransferDisplay::show_non_ascii_warning() {
  line(kNonAsciiWarning);
}

void PlainTransferDisplay::end_of_transfer(Direction direction, Outcome outcome) {
  if (screen_output()) {
    set_screen_output(false);
    return;
  }
  std::string text(state_label(direction));
  text += ": ";
  text += outcome_text(outcome);
  text += ", packets: " + decimal(packets_);
  text += ", retries: " + decimal(retries_);
  text += ", last error: " + last_error_;
  line(text);
  if (settings_.bell) con_.out("\a\a");
}

void PlainTransferDisplay::show_debug_packet(Direction direction, std::span<const uint8_t> chars,
                                             size_t hide_from, size_t hide_to) {
  // A log has no rows to come back to: one line per packet.
  con_.out("\r\n");
  put_masked(con_, debug_label(direction), chars, hide_from, hide_to);
}

}  // namespace tolvar
