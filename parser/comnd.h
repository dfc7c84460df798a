// COMND, the one parser of command fields: keywords, file specifications,
// confirmation and free text, with "?" help, ESC completion and the
// messages for bad input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parser/command_line.h"
#include "parser/keyword_table.h"
#include "pc/drives.h"
#include "pc/platform.h"

namespace tolvar {

// How a keyword field is read; given with each call and for it alone.
struct KeywordOptions {
  bool empty_allowed = false;  // an empty field restarts silently instead of an error
};

// How a file-spec field is read; given with each call and for it alone.
struct FileSpecOptions {
  bool empty_allowed = false;     // an empty field, or a drive alone, means all files
  bool wildcards_allowed = true;  // false: "*" and "=" are refused
  // A field that is no 8.3 spec (a longer name, a second ".", a "/") is
  // taken as a Linux name or path instead of refused.
  bool linux_names = false;
};

// What a file-spec field read.
struct FileSpec {
  FileControlBlock fcb;      // the drive byte and the 11 name bytes
  bool drive_given = false;  // "X:" was typed
  bool name_given = false;   // a name character was stored after any drive
  bool wildcard = false;     // the name holds a wildcard, or the field was empty (all files)
  // The characters typed after any drive, as typed.
  std::string text;
  // The field is a Linux name or path (FileSpecOptions::linux_names): `text`
  // holds it, "*" its wildcard; the name bytes hold nothing of it.
  bool linux_form = false;
};

// The arguments of one COMND call, by function code.
struct ComndArgs {
  const KeywordTable* table = nullptr;  // code 1
  const char* help = nullptr;           // codes 1, 2, 3, 5; nullptr: none
  KeywordOptions keyword_options;       // code 1
  FileSpecOptions file_spec_options;    // codes 2, 3
  FileSpec* spec = nullptr;             // codes 2, 3: the result
  std::span<uint8_t> dest;              // code 5
  uint16_t value = 0;                   // result of code 1
  uint8_t length = 0;                   // result of code 5
};

class Comnd {
 public:
  enum Code { kKeyword = 1, kFileSpec = 2, kFileSpecToo = 3, kConfirm = 4, kText = 5 };

  Comnd(CommandLine& line, Platform& platform) : line_(line), platform_(platform) {}

  // The general entry: function code and its arguments. Success or failure;
  // messages are shown here. May also reparse or restart the command.
  bool call(int code, ComndArgs& args);

  bool keyword(const KeywordTable& table, const char* help, uint16_t& value,
               KeywordOptions options = {});
  // On failure `out` is left empty (no drive, no name, nothing given).
  bool file_spec(FileSpec& out, const char* help, FileSpecOptions options);
  bool confirm();
  // The text is not terminated; `length` is how much was stored.
  bool text(std::span<uint8_t> dest, const char* help, uint8_t& length);

  CommandLine& line() { return line_; }

 private:
  uint16_t keyword_field(const KeywordTable& table, const char* help, KeywordOptions options);
  // The file spec read, or nothing after a message.
  std::optional<FileSpec> file_spec_field(const char* help, FileSpecOptions options);
  void complete_file_name(FileControlBlock& fcb, int pos, int placed);
  bool confirm_field();
  uint8_t text_field(std::span<uint8_t> dest, const char* help);

  [[noreturn]] void restart_with(std::string_view message);
  std::nullopt_t file_spec_error(std::string_view message);
  // The rest of a file-spec field taken as a Linux name or path.
  std::optional<FileSpec> linux_file_spec(FileSpec spec, const char* help, FileSpecOptions options);
  // After "?": the help shown, then the prompt and the line without the "?".
  [[noreturn]] void help_and_reparse(const char* help, const KeywordTable* list);
  void show(std::string_view text) { line_.show(text); }

  CommandLine& line_;
  Platform& platform_;
};

}  // namespace tolvar
