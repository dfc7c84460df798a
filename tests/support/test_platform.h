// A platform for tests: the test console, drives in temporary directories,
// a clock that moves only when the program waits, and no real programs.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/platform.h"
#include "pc/test_console.h"
#include "tests/support/memory_line.h"
#include "tests/support/test_file_system.h"

namespace tolvar::testing {

// A fresh temporary directory, removed again at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file below the directory; returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

class TestPlatform : public Platform {
 public:
  // Drive C: is a new temporary directory unless one is given.
  explicit TestPlatform(std::string drive_c = "");

  TestConsole& test_console() { return console_; }
  Console& console() override { return console_; }
  Drives& drives() override { return drives_; }
  FileSystem& files() override { return files_; }
  TestFileSystem& test_files() { return files_; }
  std::optional<std::string> environment(std::string_view name) const override;
  Millis now() const override { return now_; }
  // Bytes waiting in the serviced line end the wait at once (the clock
  // stands); otherwise nothing arrives and the clock jumps to the deadline.
  void wait(std::optional<Millis> deadline) override;
  // Without a deadline and with nothing on the line, nothing will ever
  // come: throws Stalled, so a test of a wait for ever ends.
  void wait_for_line(std::optional<Millis> deadline) override;
  // In-memory lines, made on first use; a line is at 9600 baud unless the
  // test presets another speed.
  SerialLine& serial_line(const std::string& name) override { return memory_line(name); }
  MemoryLine& memory_line(const std::string& name);
  [[noreturn]] void terminate(int status) override;
  int run_program(const std::vector<std::string>& argv, AfterProgram after) override;

  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  void unset_env(const std::string& name) { env_.erase(name); }
  void advance(Millis ms) { now_ += ms; }
  // Simulates Ctrl-C from outside (SIGINT).
  void send_break() { raise_break(); }
  // SIGINT arrives at the nth look at the signals from now (0: never).
  void break_at_check(int n) { break_countdown_ = n; }
  void check_signals() override {
    ++checks_;
    if (break_countdown_ > 0 && --break_countdown_ == 0) raise_break();
  }
  long checks() const { return checks_; }
  const std::vector<std::vector<std::string>>& programs_run() const { return programs_; }
  const std::string& drive_c() const { return c_dir_; }

  // Thrown by terminate(), so tests can see the program end.
  struct Terminated {
    int status;
  };
  // Thrown by a wait that nothing can end.
  struct Stalled {};

 private:
  std::unique_ptr<TempDir> own_dir_;
  std::string c_dir_;
  TestConsole console_;
  Drives drives_;
  TestFileSystem files_{drives_};
  Millis now_ = 1000000;
  int break_countdown_ = 0;
  long checks_ = 0;
  std::map<std::string, std::string, std::less<>> env_;
  std::vector<std::vector<std::string>> programs_;
  std::map<std::string, std::unique_ptr<MemoryLine>, std::less<>> lines_;
};

}  // namespace tolvar::testing
