// COMND, the one parser of command fields: keywords, file specifications,
// confirmation and free text, with "?" help, ESC completion and the
// messages for bad input.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "command/command_line.h"
#include "command/keyword_table.h"
#include "pc/drives.h"
#include "pc/platform.h"

namespace tolvar {

// Flags shared between COMND and the handlers that read or set them.
struct ParseFlags {
  bool empty_field_allowed = false;    // set by callers
  bool wildcards_not_allowed = false;  // set by callers, cleared after a file-spec error
  uint8_t wildcard = 0;                // 0FFh: the file name held a wildcard or was empty
  bool drive_given = false;
  bool name_given = false;
};

// The arguments of one COMND call, by function code.
struct ComndArgs {
  const KeywordTable* table = nullptr;  // code 1
  const char* help = nullptr;           // codes 1, 2, 3, 5; nullptr: none
  FileControlBlock* fcb = nullptr;      // codes 2, 3
  std::span<uint8_t> dest;              // code 5
  uint16_t value = 0;                   // result of code 1
  uint8_t length = 0;                   // result of code 5
};

class Comnd {
 public:
  enum Code { kKeyword = 1, kFileSpec = 2, kFileSpecToo = 3, kConfirm = 4, kText = 5 };

  Comnd(CommandLine& line, Platform& platform, ParseFlags& flags)
      : line_(line), platform_(platform), flags_(flags) {}

  // The general entry: function code and its arguments. Success or failure;
  // messages are shown here. May also reparse or restart the command.
  bool call(int code, ComndArgs& args);

  bool keyword(const KeywordTable& table, const char* help, uint16_t& value);
  bool file_spec(FileControlBlock& fcb, const char* help);
  bool confirm();
  // The text is not terminated; `length` is how much was stored.
  bool text(std::span<uint8_t> dest, const char* help, uint8_t& length);

  ParseFlags& flags() { return flags_; }
  CommandLine& line() { return line_; }

 private:
  uint16_t keyword_field(const KeywordTable& table, const char* help);
  bool file_spec_field(FileControlBlock& fcb, const char* help);
  void complete_file_name(FileControlBlock& fcb, int pos, int placed);
  bool confirm_field();
  uint8_t text_field(std::span<uint8_t> dest, const char* help);

  [[noreturn]] void restart_with(std::string_view message);
  bool file_spec_error(std::string_view message);
  // After "?": the help shown, then the prompt and the line without the "?".
  [[noreturn]] void help_and_reparse(const char* help, const KeywordTable* list);
  void show(std::string_view text) { line_.show(text); }

  CommandLine& line_;
  Platform& platform_;
  ParseFlags& flags_;
};

}  // namespace tolvar
