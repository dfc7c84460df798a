// The local commands: LOCAL, DELETE, DIRECTORY, SPACE, RUN and PUSH. They
// work on the current drive's files and run other programs with the
// terminal handed over to them; each is a top-level command and a
// subcommand of LOCAL.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/command_line.h"
#include "parser/comnd.h"
#include "parser/keyword_table.h"
#include "parser/take_stack.h"
#include "pc/console.h"
#include "pc/drives.h"
#include "pc/file_system.h"
#include "pc/platform.h"
#include "terminal/session_log.h"

namespace tolvar {

const KeywordTable& local_table();
extern const char* const kLocalHelp;

class LocalCommands {
 public:
  // `path_value` and `comspec_value` are the program's PATH and command
  // interpreter (SHELL) values, recorded at start-up; they are read when
  // a command runs. DELETE leaves the open session log alone.
  LocalCommands(Comnd& comnd, Console& console, Platform& platform, FileSystem& files,
                const std::string& path_value, const std::string& comspec_value,
                const SessionLog& session_log);

  // The command handlers: true for success (messages of their own are
  // shown here), false when the line is not confirmed.
  bool local_command();
  bool delete_command();
  bool directory_command();
  bool space_command();
  bool run_command();
  bool push_command();

  // The run operation: finds the program as TAKE finds a file (a name
  // holding "/" or a drive only there, otherwise along the PATH value and
  // then in the current drive's directory, then along the whole of the
  // environment's PATH) and runs it with the arguments. Its problems are shown as
  // messages.
  // `after`: a program run for its output (DIRECTORY, SPACE, RUN) starts
  // on a cleared terminal and keeps its output there until a key is
  // pressed; a shell (PUSH) is left with its own exit.
  void run(std::string_view program, const std::vector<std::string>& args,
           Platform::AfterProgram after = Platform::AfterProgram::kDrawAtOnce);

  // The file the run operation would start for a program name (an
  // absolute path), or why there is none.
  TypedFile find_program(std::string_view program) const;

 private:
  void show(std::string_view text) { console_.out(text); }
  // The names a word of DIRECTORY lists, added to `names`: a word with
  // wildcards in its last part gives the matching files, a word naming a
  // file in another letter case that file, and any other word itself. A
  // word that begins with a drive is below that drive's directory. False
  // when the drive names no directory.
  bool add_listed_names(const std::string& word, std::vector<std::string>& names);
  // "Really erase *.*? ": true when the answer is YES; false for NO, or
  // with `confirmed` false when the answer was not confirmed.
  bool really_erase(bool& confirmed);

  Comnd& comnd_;
  Console& console_;
  Platform& platform_;
  FileSystem& files_;
  const std::string& path_value_;
  const std::string& comspec_value_;
  const SessionLog& session_log_;

  FileControlBlock fcb_;                                  // the local file control block
  std::array<uint8_t, CommandLine::kSize> run_buffer_{};  // the text typed for RUN, DIRECTORY
};

// Splits a command text on blanks into words (no quoting: blanks never
// belong to a word).
std::vector<std::string> split_on_blanks(std::string_view text);

}  // namespace tolvar
