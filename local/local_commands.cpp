#include "local/local_commands.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "parser/take_stack.h"

namespace tolvar {

namespace {

enum LocalId : uint16_t { kDelete, kDirectory, kPush, kRun, kSpace };

constexpr Keyword kLocal[] = {
    {"DELETE", kDelete}, {"DIRECTORY", kDirectory}, {"PUSH", kPush},
    {"RUN", kRun},       {"SPACE", kSpace},
};
constexpr KeywordTable kLocalTable{kLocal};
static_assert(kLocalTable.sorted());

constexpr Keyword kNoYes[] = {{"NO", 0}, {"YES", 1}};
constexpr KeywordTable kNoYesTable{kNoYes};
static_assert(kNoYesTable.sorted());

constexpr const char* kFileSpecHelp = " File specification (possibly wild) ";
constexpr const char* kDirectoryHelp =
    " File specification (possibly wild) with optional path name ";
constexpr const char* kRunHelp = " File specification with optional path name ";

// The listing runs under the POSIX shell, which finds ls along PATH; the
// names to list are its arguments, quoted and after "--", so that none of
// them is ever expanded, split, run or taken as an option.
constexpr const char* kListingShell = "/bin/sh";
constexpr const char* kListingScript = "exec ls -l -- \"$@\"";

bool is_wild(char c) {
  return c == '*' || c == '?' || c == '=';
}

// A typed name with wildcards as an 8.3 pattern, as a file specification
// is read ("*" fills the rest of its part, "?" and "=" stand for one
// character); nothing when it cannot be one.
std::optional<Name83> name83_pattern(std::string_view text) {
  Name83 n = FileControlBlock::blank_name();
  size_t pos = 0, end = 8;
  bool any = false;
  for (char c : text) {
    if (c == '.') {
      if (!any || end == 11) return std::nullopt;
      pos = 8;
      end = 11;
      continue;
    }
    any = true;
    if (c == '*') {
      while (pos < end) n[pos++] = '?';
      continue;
    }
    if (pos >= end || (!is_wild(c) && !is_name83_char(c))) return std::nullopt;
    n[pos++] = is_wild(c) ? '?' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (!any) return std::nullopt;
  return n;
}

bool all_wild(const Name83& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c == '?'; });
}

std::string_view base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

const KeywordTable& local_table() {
  return kLocalTable;
}

const char* const kLocalHelp =
    "\r\nDELETE file"
    "\r\nDIRECTORY [filespec]"
    "\r\nSPACE remaining on current disk"
    "\r\nRUN program"
    "\r\nPUSH to command interpreter";

std::vector<std::string> split_on_blanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

LocalCommands::LocalCommands(Comnd& comnd, Console& console, Platform& platform, FileSystem& files,
                             const std::string& path_value, const std::string& comspec_value,
                             const SessionLog& session_log)
    : comnd_(comnd),
      console_(console),
      platform_(platform),
      files_(files),
      path_value_(path_value),
      comspec_value_(comspec_value),
      session_log_(session_log) {}

bool LocalCommands::local_command() {
  uint16_t which = 0;
  if (!comnd_.keyword(kLocalTable, kLocalHelp, which)) return false;
  // Whatever the subcommand returns, LOCAL itself succeeded: an unconfirmed
  // subcommand gets no "?Not confirmed".
  switch (which) {
    case kDelete:
      delete_command();
      break;
    case kDirectory:
      directory_command();
      break;
    case kPush:
      push_command();
      break;
    case kRun:
      run_command();
      break;
    case kSpace:
      space_command();
      break;
    default:
      break;
  }
  return true;
}

bool LocalCommands::really_erase(bool& confirmed) {
  uint16_t answer = 0;
  // The question is the new reparse point: a wrong answer asks again.
  confirmed = comnd_.line().prompt("Really erase *.*? ", [&] {
    return comnd_.keyword(kNoYesTable, nullptr, answer) && comnd_.confirm();
  });
  return confirmed && answer == 1;
}

bool LocalCommands::delete_command() {
  FileSpec spec;
  if (!comnd_.file_spec(spec, kFileSpecHelp, {})) return false;
  if (!comnd_.confirm()) return false;
  fcb_ = spec.fcb;
  if (all_wild(fcb_.name)) {
    bool confirmed = false;
    if (!really_erase(confirmed)) return confirmed;
  }
  // Only the regular files of the drive's 8.3 view: names that do not fit
  // 8.3 and directories are not in it. A symbolic link in it is removed
  // itself, never what it points to.
  std::vector<DirEntry> found = files_.find(fcb_);
  if (found.empty()) {
    show("\r\nFile(s) not found");
    return true;
  }
  int erased = 0;
  int failed = 0;
  for (const DirEntry& entry : found) {
    if (session_log_.is_open_at(entry.path)) {
      // Removing it would lose all that is logged from now to CLOSE.
      ++failed;
      show("\r\n?Unable to erase ");
      show(base_name(entry.path));
      show(" (the open session log: use the close command first)");
      continue;
    }
    FileError error = files_.remove(entry.path);
    if (error == FileError::kNone) {
      ++erased;
    } else if (error != FileError::kNotFound) {  // gone already: nothing to say
      ++failed;
      show("\r\n?Unable to erase ");
      show(base_name(entry.path));
      show(" (");
      show(file_error_text(error));
      show(")");
    }
  }
  if (erased > 0)
    show("\r\nFile(s) erased");
  else if (failed == 0)
    show("\r\nFile(s) not found");
  return true;
}

bool LocalCommands::directory_command() {
  uint8_t len = 0;
  if (!comnd_.text(run_buffer_, kDirectoryHelp, len)) return false;
  std::vector<std::string> args = {"-c", kListingScript, "ls"};
  for (const std::string& word :
       split_on_blanks({reinterpret_cast<const char*>(run_buffer_.data()), len})) {
    if (!add_listed_names(word, args)) {
      show("\r\n?Invalid drive specificaton");
      return false;
    }
  }
  run(kListingShell, args, Platform::AfterProgram::kKeyFirst);
  return true;
}

bool LocalCommands::add_listed_names(const std::string& word, std::vector<std::string>& names) {
  // A drive stands for its directory; the rest is a name below it.
  std::string name = word;
  if (DriveName drive = drive_name(files_.drives(), word); drive.given) {
    if (!drive.known) return false;
    if (drive.rest.empty()) {
      names.push_back(std::move(drive.path));  // the drive's directory, whatever its name holds
      return true;
    }
    name = std::move(drive.path);
  }
  size_t slash = name.rfind('/');
  std::string_view base = std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
  // What comes before the last "/" stays as it is: a directory, never a pattern.
  std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string dir_path = dir.empty() ? files_.drives().dir(0) : files_.resolve(dir);
  if (std::any_of(base.begin(), base.end(), is_wild)) {
    // Matched as DELETE matches: in the directory's 8.3 view.
    std::optional<Name83> pattern = name83_pattern(base);
    std::vector<DirEntry> found;
    if (pattern) found = files_.drives().find_in(dir_path, *pattern);
    for (const DirEntry& entry : found) names.push_back(dir + std::string(base_name(entry.path)));
    // None: the name itself, which ls reports as not there.
    if (found.empty()) names.push_back(std::move(name));
    return true;
  }
  // A file in any letter case, as TAKE finds one; a directory, or a name
  // that is not there, goes as typed.
  std::optional<std::string> found = base.empty() ? std::nullopt : files_.lookup(dir_path, base);
  names.push_back(found ? dir + std::string(base_name(*found)) : std::move(name));
  return true;
}

bool LocalCommands::space_command() {
  if (!comnd_.confirm()) return false;
  run("df", {"-h", "."}, Platform::AfterProgram::kKeyFirst);
  return true;
}

bool LocalCommands::run_command() {
  uint8_t len = 0;
  if (!comnd_.text(run_buffer_, kRunHelp, len)) return false;
  std::vector<std::string> words =
      split_on_blanks({reinterpret_cast<const char*>(run_buffer_.data()), len});
  if (words.empty()) {
    show("\r\nMust specify program name");
    return true;
  }
  std::string program = std::move(words.front());
  words.erase(words.begin());
  // What the program printed stays there to be read, as a listing does.
  run(program, words, Platform::AfterProgram::kKeyFirst);
  return true;
}

bool LocalCommands::push_command() {
  if (!comnd_.confirm()) return false;
  run(comspec_value_, {});
  return true;
}

TypedFile LocalCommands::find_program(std::string_view program) const {
  TypedFile found = find_typed_file(files_, program, path_value_);
  if (found.problem == TypedFile::Problem::kNotFound &&
      program.find('/') == std::string_view::npos) {
    // The PATH value holds only the entries that fit its fixed size, and
    // the system's own directories usually come last: the environment's
    // whole PATH is looked along too.
    if (auto whole = platform_.environment("PATH"); whole && *whole != path_value_)
      found = find_typed_file(files_, program, *whole);
  }
  // The child starts in the current drive's directory: a relative name
  // is made absolute so that it still names the file found.
  if (found.problem == TypedFile::Problem::kNone) found.path = files_.resolve(found.path);
  return found;
}

void LocalCommands::run(std::string_view program, const std::vector<std::string>& args,
                        Platform::AfterProgram after) {
  TypedFile found = find_program(program);
  switch (found.problem) {
    case TypedFile::Problem::kNone:
      break;
    case TypedFile::Problem::kTooLong:
      show("\r\nProgram name is too long (at most 99 characters)");
      return;
    case TypedFile::Problem::kNoDrive:
      show("\r\n?Invalid drive specificaton");
      return;
    case TypedFile::Problem::kNotFound:
      show("\r\nUnable to execute program");
      return;
  }
  std::string path = std::move(found.path);
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(std::move(path));
  argv.insert(argv.end(), args.begin(), args.end());
  // The program's output starts on a line of its own (as does the
  // message when it cannot be started after all).
  show("\r\n");
  if (platform_.run_program(argv, after) < 0) show("Unable to execute program");
}

}  // namespace tolvar
