// The platform on Linux.
#pragma once

#include <memory>
#include <string>

#include "pc/linux/linux_console.h"
#include "pc/platform.h"

namespace tolvar::linux_pc {

class LinuxPlatform : public Platform {
 public:
  // Takes the console to use (make_console() picks screen or plain mode).
  LinuxPlatform(std::unique_ptr<LinuxConsole> console, std::string start_dir);
  ~LinuxPlatform() override;

  Console& console() override { return *console_; }
  Drives& drives() override { return drives_; }
  std::optional<std::string> environment(std::string_view name) const override;
  Millis now() const override;
  void wait(std::optional<Millis> deadline) override;
  [[noreturn]] void terminate(int status) override;
  int run_program(const std::vector<std::string>& argv) override;

  // Restores the terminal; the destructor does it too.
  void shutdown();

 private:
  void take_signals();

  std::unique_ptr<LinuxConsole> console_;
  Drives drives_;
};

// The current working directory.
std::string current_directory();

}  // namespace tolvar::linux_pc
