/*
 * Turns each display call into one line of text and appends it to a list, so that tests compare
 * plain strings in call order. Directions and outcomes are written as words, and calls_of() picks
 * lines by how they start. Tests match these exact texts, so a changed word or space changes what
 * they must expect. end_of_transfer() also switches screen output off through the base class.
 */
#include "tests/support/recording_display.h"

namespace tolvar::testing {

namespace {

std::string_view direction_text(TransferDisplay::Direction d) {
  return d == TransferDisplay::Direction::kSending ? "sending" : "receiving";
}

}  // namespace

void RecordingTransferDisplay::show_file_name(std::string_view name, std::string_view as_name,
                                              Direction direction) {
  // The spacing depends on the direction: sending gives "file a  as  B" with double spaces,
  // receiving "file a AS B". An empty as_name adds nothing.
  std::string call = "file " + std::string(name);
  if (!as_name.empty())
    call += (direction == Direction::kSending ? "  as  " : " AS ") + std::string(as_name);
  add(call);
}

void RecordingTransferDisplay::update_bytes(uint64_t bytes, uint64_t divisor) {
  add("bytes " + std::to_string(bytes) + " " + std::to_string(divisor));
}

void RecordingTransferDisplay::show_packet_count(uint16_t count) {
  add("packets " + std::to_string(count));
}

void RecordingTransferDisplay::show_retry_count(uint16_t count) {
  add("retries " + std::to_string(count));
}

void RecordingTransferDisplay::show_error(std::string_view text, InRemote in_remote) {
  add(std::string(in_remote == InRemote::kHidden ? "error (not in REMOTE) " : "error ") +
      std::string(text));
}

void RecordingTransferDisplay::show_warning(std::string_view text, InRemote in_remote) {
  add(std::string(in_remote == InRemote::kHidden ? "warning (not in REMOTE) " : "warning ") +
      std::string(text));
}

// The flag is a character code: 0x58 is recorded as "interrupt X".
void RecordingTransferDisplay::show_interrupt_notice(uint8_t interrupt_flag) {
  add(std::string("interrupt ") + static_cast<char>(interrupt_flag));
}

void RecordingTransferDisplay::show_in_progress(Direction direction) {
  add("in progress " + std::string(direction_text(direction)));
}

void RecordingTransferDisplay::end_of_transfer(Direction direction, Outcome outcome) {
  std::string_view o = outcome == Outcome::kCompleted     ? "completed"
                       : outcome == Outcome::kInterrupted ? "interrupted"
                                                          : "failed";
  add("end " + std::string(direction_text(direction)) + " " + std::string(o));
  set_screen_output(false);
}

void RecordingTransferDisplay::show_debug_packet(Direction direction,
                                                 std::span<const uint8_t> chars, size_t hide_from,
                                                 size_t hide_to) {
  std::string call = direction == Direction::kSending ? "debug sent " : "debug received ";
  // The masked range is half open: "ABCDE" with hide_from 2 and hide_to 4 becomes "AB**E". Equal
  // bounds mask nothing.
  for (size_t i = 0; i < chars.size(); ++i)
    call += i >= hide_from && i < hide_to ? '*' : static_cast<char>(chars[i]);
  add(call);
}

// Returns copies in call order. "error" also finds the "error (not in REMOTE)" lines, and an empty
// prefix finds every call.
std::vector<std::string> RecordingTransferDisplay::calls_of(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls_)
    if (c.starts_with(prefix)) out.push_back(c);
  return out;
}

}  // namespace tolvar::testing
