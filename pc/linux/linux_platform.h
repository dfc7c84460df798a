// The platform on Linux.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "pc/linux/linux_console.h"
#include "pc/linux/linux_file_system.h"
#include "pc/linux/linux_line.h"
#include "pc/platform.h"

namespace tolvar::linux_pc {

class LinuxPlatform : public Platform {
 public:
  // Takes the console to use (make_console() picks screen or plain mode).
  // The printer is a path or "|COMMAND" (--printer).
  LinuxPlatform(std::unique_ptr<LinuxConsole> console, std::string start_dir,
                std::string printer = "/dev/lp0");
  ~LinuxPlatform() override;

  Console& console() override { return *console_; }
  Drives& drives() override { return drives_; }
  FileSystem& files() override { return files_; }
  std::optional<std::string> environment(std::string_view name) const override;
  Millis now() const override;
  void wait(std::optional<Millis> deadline) override;
  void wait_for_line(std::optional<Millis> deadline) override;
  void check_signals() override;
  SerialLine& serial_line(const std::string& name) override;
  void set_host_terminal_emulated(bool on) override { terminfo_.set_emulated(on); }
  [[noreturn]] void terminate(int status) override;
  int run_program(const std::vector<std::string>& argv, AfterProgram after) override;

  // Restores the terminal and gives the lines back; the destructor does it too.
  void shutdown();

 private:
  void take_signals();
  void read_input();
  // One poll of the keyboard, the signals and the serviced line.
  void wait_on(std::optional<Millis> deadline, bool keys_end_it);

  static constexpr Millis kFrame = 16;  // about 60 pictures a second while busy
  static constexpr Millis kQuiet = 3;   // nothing came this long: draw now
  Millis last_present_ = 0;

  std::unique_ptr<LinuxConsole> console_;
  Drives drives_;
  LinuxFileSystem files_;
  PrivateTerminfo terminfo_;  // outlives the lines, whose hosts use it
  std::map<std::string, std::unique_ptr<SerialLine>, std::less<>> lines_;
  Millis last_key_check_ = 0;
  // Keys may wait that no poll shows (the queue was full): read before waiting.
  bool input_due_ = true;
};

// The line a --com1 / --com2 name stands for: "-" (standard input and
// output), a network line (tcp:HOST:PORT, tcp-listen:PORT), pty:COMMAND or
// a device path; pty: hosts get their terminal description from `terminfo`.
std::unique_ptr<SerialLine> make_line(const std::string& name, PrivateTerminfo* terminfo);

// The current working directory.
std::string current_directory();

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// no file the program opens later (the signal pipe, a line, a command file)
// takes the place of standard input or output. First thing at start.
void open_standard_descriptors();

}  // namespace tolvar::linux_pc
