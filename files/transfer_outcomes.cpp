#include "files/transfer_outcomes.h"

namespace tolvar {

namespace {

// Text from the line or the user as it may be written to a terminal:
// control characters and bytes beyond ASCII become '?', at most `limit`
// characters are added (a cut is marked "...").
void append_shown(std::string& to, std::string_view text, size_t limit) {
  size_t added = 0;
  for (char ch : text) {
    if (added == limit) {
      to += "...";
      return;
    }
    const auto c = static_cast<unsigned char>(ch);
    to += c >= 0x20 && c < 0x7F ? ch : '?';
    ++added;
  }
}

std::string_view outcome_word(TransferDisplay::Outcome outcome) {
  switch (outcome) {
    case TransferDisplay::Outcome::kCompleted:
      return "Completed";
    case TransferDisplay::Outcome::kInterrupted:
      return "Interrupted";
    case TransferDisplay::Outcome::kFailed:
      break;
  }
  return "Failed";
}

// The command's text up to its end of line, without the blanks around it.
std::string_view command_words(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20) ++end;
  text = text.substr(0, end);
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

}  // namespace

void TransferOutcomes::open() {
  if (open_) return;
  open_ = true;
  files_.clear();
  last_name_.clear();
  reason_.clear();
}

void TransferOutcomes::file_shown(std::string_view name, std::string_view as_name) {
  open();
  std::string shown(name);
  if (!as_name.empty()) {
    shown += " AS ";
    shown += as_name;
  }
  // A header sent again shows its name again; the line names it once.
  if (shown == last_name_) return;
  last_name_ = shown;
  if (files_.size() >= kFilesMax) return;
  if (!files_.empty()) files_ += ' ';
  append_shown(files_, shown, kFilesMax - files_.size());
}

void TransferOutcomes::error_shown(std::string_view text) {
  open();
  reason_.clear();
  append_shown(reason_, text, kReasonMax);
}

void TransferOutcomes::interrupt_shown(uint8_t interrupt_flag) {
  open();
  if (reason_.empty()) reason_ = interrupt_flag == 'X' ? "File interrupt" : "File group interrupt";
}

void TransferOutcomes::ended(TransferDisplay::Direction direction,
                             TransferDisplay::Outcome outcome) {
  open();
  open_ = false;
  if (lines_.size() >= kKeptMax) {
    ++not_kept_;
    return;
  }
  std::string line;
  if (command_) append_shown(line, command_words(command_()), kCommandMax);
  if (line.empty())
    line = direction == TransferDisplay::Direction::kSending ? "sending" : "receiving";
  line += ": ";
  if (!files_.empty()) {
    line += files_;
    line += ": ";
  }
  line += outcome_word(outcome);
  if (outcome != TransferDisplay::Outcome::kCompleted && !reason_.empty()) {
    line += ": ";
    line += reason_;
  }
  lines_.push_back(std::move(line));
}

std::vector<std::string> TransferOutcomes::lines() const {
  std::vector<std::string> all = lines_;
  if (not_kept_ > 0) all.push_back(std::to_string(not_kept_) + " more transfers not listed");
  return all;
}

}  // namespace tolvar
