// TAKE, DEFINE, DO and SHOW MACRO, and the sources queued at start-up.
#include <array>

#include "command/program.h"
#include "files/file_names.h"
#include "pc/key_definitions.h"

namespace tolvar {

// Splits the tail at its commas into commands and appends an exit, so the program ends once they
// have run: "send a.txt,bye" is queued as "send a.txt", "bye" and "exit", each closed by a
// carriage return. A tail of blanks alone queues nothing, not even the exit.
void Program::queue_command_line() {
  const std::string& tail = options_.command_tail;
  size_t start = tail.find_first_not_of(' ');
  if (start == std::string::npos) return;
  std::string text = tail.substr(start);
  // The limit is measured without the leading blanks and before the exit is added. A longer text
  // is refused whole, so no command cut in the middle ever runs.
  if (text.size() > kCommandTailMax) {
    show("\r\n?Commands on the program's command line are too long (");
    std::string n;
    // The count is capped because the conversion takes 16 bits: 70000 characters would otherwise
    // be shown as 4464.
    decimal_text(static_cast<uint16_t>(std::min<size_t>(text.size(), 65535)), n);
    show(n);
    show(" characters; at most 122): none of them are run");
    return;
  }
  for (char& c : text)
    if (c == ',') c = '\r';
  text += "\rexit\r";
  take_.push_copied_text(text);
}

// The file is opened before anything is pushed, so a failed open leaves the take stack as it was.
// On success the stack takes ownership of the open file.
bool Program::push_command_file(const std::string& path) {
  Opened<ReadFile> opened = platform_.files().open_read(path);
  if (!opened) {
    show("\r\n?Cannot read command file ");
    show(path);
    show(": ");
    show(file_error_text(opened.error));
    return false;
  }
  return take_.push_file(std::move(opened.file));
}

void Program::queue_init_file() {
  if (options_.no_init) return;
  const std::string init(kInitFileName);
  std::string found = path_search(platform_.files(), init, path_value_);
  if (found.empty()) {
    // Then the user's own init file in the home directory.
    if (auto home = platform_.environment("HOME"); home && !home->empty())
      found = path_search(platform_.files(), *home + "/" + init, "");
  }
  // Finding no init file is silent, while one that is found but cannot be opened is reported by
  // the push. The result is dropped because start-up goes on either way.
  if (!found.empty()) push_command_file(found);
}

bool Program::take_command() {
  if (take_.full()) {
    show("\r\nPassed maximum nesting level for TAKE command");
    return false;
  }
  std::array<uint8_t, CommandLine::kSize> name{};
  uint8_t len = 0;
  if (!comnd_.text(name, " File specification with optional path name ", len)) return false;
  std::string file_name(reinterpret_cast<const char*>(name.data()), len);
  // The blanks around the name (before a comment, say) are not part of it.
  size_t first = file_name.find_first_not_of(' ');
  // For " a b " first is 1 and the last non-blank is at 3, which keeps "a b". Blanks alone need
  // their own case, since substr would throw when started at npos.
  file_name = first == std::string::npos
                  ? std::string()
                  : file_name.substr(first, file_name.find_last_not_of(' ') - first + 1);
  TypedFile found = find_typed_file(platform_.files(), file_name, path_value_);
  switch (found.problem) {
    case TypedFile::Problem::kNone:
      return push_command_file(found.path);
    case TypedFile::Problem::kTooLong:
      show("\r\nTake file name is too long (at most 99 characters)");
      return false;
    case TypedFile::Problem::kNoDrive:
      show("\r\n?Invalid drive specificaton");
      return false;
    case TypedFile::Problem::kNotFound:
      break;
  }
  show("\r\nTake file not found");
  return false;
}

// Returns true once it has shown its own message, and false, showing nothing itself, when the text
// does not parse, is empty or names no macro.
bool Program::define_command() {
  if (macros_.full()) {
    show("\r\n?Too many macros");
    return true;
  }
  std::array<uint8_t, CommandLine::kSize> text{};
  uint8_t len = 0;
  if (!comnd_.text(text, " Specify macro name followed by body of macro ", len)) return false;
  if (len == 0) return false;
  switch (macros_.define({reinterpret_cast<const char*>(text.data()), len})) {
    case MacroTable::DefineResult::kDefined:
      return true;
    case MacroTable::DefineResult::kTooMany:
      show("\r\n?Too many macros");
      return true;
    case MacroTable::DefineResult::kNoRoom:
      show("\r\n?No room in table for macro");
      return true;
    case MacroTable::DefineResult::kNoName:
      break;
  }
  return false;  // a text that begins with a space names no macro
}

// The number the keyword parser yields for the matched name is also the index of the macro's body.
// The line is confirmed before anything is pushed, so a refused line expands nothing.
bool Program::do_command() {
  uint16_t number = 0;
  if (!comnd_.keyword(macros_.names(), nullptr, number)) return false;
  if (!comnd_.confirm()) return false;
  if (take_.full()) {
    show("\r\n?No room in take stack to expand macro");
    return true;
  }
  std::string_view body = macros_.body(number);
  take_.push_text(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  return true;
}

}  // namespace tolvar
