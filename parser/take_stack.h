// The take stack: up to five command sources (command files, the init
// file, the program's command line, macros), read last in first out before
// the keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "parser/input_source.h"
#include "pc/console.h"
#include "pc/file_system.h"
#include "settings/settings.h"

namespace tolvar {

class TakeStack : public CommandSource {
 public:
  static constexpr int kMaxDepth = 5;
  static constexpr int kBlockSize = 128;

  TakeStack(Console& console, const Settings& settings) : console_(console), settings_(settings) {}

  bool active() const override { return depth_ > 0; }
  int depth() const { return depth_; }
  bool full() const { return depth_ >= kMaxDepth; }

  // The next character of the top source; a source used up (or ended by
  // Ctrl-Z, or by a read error) is removed and gives a CR.
  uint8_t next_char() override;

  void interrupt() override {
    if (active()) interrupted_ = true;
  }
  bool interrupted() const override { return interrupted_; }
  void abandon() override;
  // Called before each block of a file is read, so that a long file is
  // never read without the signals being looked at; it may throw.
  void set_block_hook(std::function<void()> hook) { block_hook_ = std::move(hook); }

  // Pushes an open file; false when the stack is full.
  bool push_file(std::unique_ptr<ReadFile> file);
  // Pushes text that stays where it is (a macro body) for as long as it is read.
  bool push_text(const uint8_t* text, size_t length);
  // Pushes text copied into the record's own 128-byte buffer (the command
  // line); false when it does not fit or the stack is full.
  bool push_copied_text(std::string_view text);

 private:
  enum class Kind : uint8_t { kText, kFile };
  struct Record {
    Kind kind = Kind::kText;
    std::unique_ptr<ReadFile> file;
    std::array<uint8_t, kBlockSize> buffer{};
    const uint8_t* next = nullptr;  // next character to take
    int left_in_block = 0;
    int64_t left_in_source = 0;
    bool after_cr = false;  // the last character taken was a CR
  };

  void pop();
  bool read_block(Record& r);

  Console& console_;
  const Settings& settings_;
  std::array<Record, kMaxDepth> records_;
  int depth_ = 0;
  bool in_comment_ = false;
  bool interrupted_ = false;
  std::function<void()> block_hook_;
};

// Finds a file along the PATH value: a name holding "/" is tried alone;
// otherwise each PATH directory in turn (the current drive's directory
// when PATH is empty), then the name itself in the current drive's
// directory. In each directory the exact name is tried first, then a name
// that differs from it only in letter case (FileSystem::lookup). Names
// composed with a PATH directory are held to 100 characters. The path
// found, or empty.
std::string path_search(const FileSystem& files, std::string_view name,
                        std::string_view path_value);

// A typed name that begins with a drive ("B:", "b:\SUB\X.CMD"): after
// the drive "\" and "/" both part directories, and a leading one names
// the drive's directory itself, as DIRECTORY, DELETE and SET DEFAULT-DISK
// take the drive.
struct DriveName {
  bool given = false;  // the name begins with a letter and ":"
  bool known = false;  // the letter names a drive
  std::string rest;    // what follows the drive, "/" between directories, none leading
  std::string path;    // the drive's directory, then "/" and the rest when there is one
};
DriveName drive_name(const Drives& drives, std::string_view name);

// A file name typed for TAKE or RUN, looked for. A name that begins with a
// drive is looked for only in that drive's directory (DriveName); any
// other name goes through the path search. Names of 100 characters or
// more are refused, not looked for.
struct TypedFile {
  enum class Problem : uint8_t { kNone, kNotFound, kTooLong, kNoDrive };
  std::string path;  // what was found; empty unless kNone
  Problem problem = Problem::kNone;
};
TypedFile find_typed_file(const FileSystem& files, std::string_view name,
                          std::string_view path_value);

}  // namespace tolvar
