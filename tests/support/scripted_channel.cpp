/*
 * Plays a packet partner from a list of text lines and records the exchange in the same notation.
 * The cursor next_ only moves forward: rpack skips to the next "<" line and turns it into a
 * packet, a failure or a key press. Sends are recorded without being compared with the ">" lines.
 * Key presses and the runaway stop reach the machine under test through the TransferState it
 * shares with the channel.
 */
#include "tests/support/scripted_channel.h"

#include <cctype>

namespace tolvar::testing {

namespace {

// "Y3 data" -> type, sequence, data; false when the text is not of that form.
bool parse_packet_text(std::string_view text, uint8_t& type, uint16_t& seq, std::string& data) {
  if (text.empty()) return false;
  type = static_cast<uint8_t>(text[0]);
  size_t i = 1;
  seq = 0;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // The cast keeps the low 16 bits, so "Y65537" is read as sequence 1.
    seq = static_cast<uint16_t>(seq * 10 + (text[i] - '0'));
    digits = true;
    ++i;
  }
  if (!digits) return false;
  // Only one space separates the number from the data; a second one is already data, so "D3  x"
  // carries " x".
  if (i < text.size() && text[i] == ' ') ++i;
  data.assign(text.substr(i));
  return true;
}

}  // namespace

ScriptedChannel::ScriptedChannel(TransferState& transfer, std::vector<std::string> script)
    : transfer_(transfer), script_(std::move(script)) {}

std::string ScriptedChannel::line(char direction, uint8_t type, uint16_t seq,
                                  std::string_view data) {
  std::string text{direction, ' ', static_cast<char>(type)};
  text += std::to_string(seq);
  if (!data.empty()) {
    text += ' ';
    text += data;
  }
  return text;
}

bool ScriptedChannel::spack(const Packet& packet) {
  // The packet is recorded even when fail_sends_ makes the call fail, so the transcript shows each
  // attempt.
  last_seq_ = packet.seq;
  transcript_.push_back(line('>', packet.type, packet.seq, packet.data.text()));
  return !fail_sends_;
}

bool ScriptedChannel::send_error(std::string_view text, uint8_t check_type) {
  return spack(make_packet('E', last_seq_, check_type, text));
}

size_t ScriptedChannel::replies_left() const {
  size_t n = 0;
  for (size_t i = next_; i < script_.size(); ++i)
    if (script_[i].starts_with("<")) ++n;
  return n;
}

Received ScriptedChannel::rpack(uint8_t check_type) {
  while (next_ < script_.size() && !script_[next_].starts_with("<")) ++next_;
  if (next_ == script_.size()) {
    transcript_.push_back("< (end)");
    // The count is not reset between calls, so the 100th read past the end sets the state.
    if (++past_end_ >= kRunawayLimit) transfer_.protocol_state = 'A';
    return Received::nothing();
  }
  const std::string& reply = script_[next_++];
  std::string_view rest = std::string_view(reply).substr(1);
  while (rest.starts_with(" ")) rest.remove_prefix(1);

  uint8_t key = 0;
  // For "^X Y3" the key becomes 'X' and "Y3" is left to be parsed as the packet.
  if (rest.size() >= 2 && rest[0] == '^') {
    key = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(rest[1])));
    rest.remove_prefix(2);
    while (rest.starts_with(" ")) rest.remove_prefix(1);
  }
  if (key == 'C') {
    transfer_.abort_at_once();
    transcript_.push_back("< ^C");
    return Received::aborted();
  }
  if (key == 'E') {
    transfer_.interrupt_flag = 'E';
    transcript_.push_back("< ^E");
    // The transcript gets "< ^E" first and the "> E" line next, because send_error records through
    // spack.
    send_error("User intervention", check_type);
    transfer_.protocol_state = 'A';
    return Received::aborted();
  }
  if (key != 0) transfer_.interrupt_flag = key;

  std::string prefix = key != 0 ? std::string("< ^") + static_cast<char>(key) + " " : "< ";
  uint8_t type = 0;
  uint16_t seq = 0;
  std::string data;
  // A line that does not parse fails like "-". A bare "^X" therefore sets the flag, records "< ^X
  // -" and delivers nothing.
  if (rest == "-" || !parse_packet_text(rest, type, seq, data)) {
    transcript_.push_back(prefix + "-");
    return Received::nothing();
  }
  transcript_.push_back(prefix + line('<', type, seq, data).substr(2));
  last_seq_ = static_cast<uint8_t>(seq);
  // S packets come with a type-1 check, the others with the type asked for.
  return make_packet(type, seq, type == 'S' ? 1 : check_type, data);
}

}  // namespace tolvar::testing
