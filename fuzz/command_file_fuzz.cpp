// Feeds arbitrary bytes to the command interpreter as a command file.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "command/program.h"
#include "pc/linux/linux_file_system.h"
#include "pc/test_console.h"

namespace {

// No line is there in a fuzz run: every command that uses one finds it missing.
class NoLine : public tolvar::SerialLine {
 public:
  const std::string& name() const override { return name_; }
  bool is_open() const override { return false; }
  bool open(std::string& reason) override {
    reason = "cannot be opened: not in a fuzz run";
    return false;
  }
  void close() override {}
  uint32_t speed() override { return 9600; }
  bool set_speed(uint32_t, std::string&) override { return false; }
  Io write(uint8_t, tolvar::Millis, std::string&) override { return Io::kLost; }
  Io read(std::span<uint8_t>, size_t& got, std::string&) override {
    got = 0;
    return Io::kLost;
  }
  bool send_break(std::string&) override { return false; }

 private:
  std::string name_ = "none";
};

// Files of the work directory only may be made, removed or renamed: the
// commands of a fuzz input never touch the rest of the machine's files.
class ConfinedFiles : public tolvar::linux_pc::LinuxFileSystem {
 public:
  ConfinedFiles(const tolvar::Drives& drives, std::string dir)
      : LinuxFileSystem(drives, "/dev/null"), dir_(std::move(dir)) {}
  tolvar::Opened<tolvar::WriteFile> create_new(std::string_view name) override {
    if (!inside(name)) return {nullptr, tolvar::FileError::kDenied};
    return LinuxFileSystem::create_new(name);
  }
  tolvar::Opened<tolvar::WriteFile> create_replacing(std::string_view name) override {
    if (!inside(name)) return {nullptr, tolvar::FileError::kDenied};
    return LinuxFileSystem::create_replacing(name);
  }
  tolvar::FileError remove(std::string_view name) override {
    return inside(name) ? LinuxFileSystem::remove(name) : tolvar::FileError::kDenied;
  }
  tolvar::FileError rename(std::string_view from, std::string_view to) override {
    if (!inside(from) || !inside(to)) return tolvar::FileError::kDenied;
    return LinuxFileSystem::rename(from, to);
  }
  tolvar::FileError replace(std::string_view from, std::string_view to) override {
    if (!inside(from) || !inside(to)) return tolvar::FileError::kDenied;
    return LinuxFileSystem::replace(from, to);
  }
  tolvar::Opened<tolvar::WriteFile> create_temporary(std::string_view dir,
                                                     std::string& path) override {
    if (resolve(dir) != dir_) return {nullptr, tolvar::FileError::kDenied};
    return LinuxFileSystem::create_temporary(dir, path);
  }

 private:
  // A name straight in the work directory (no directory of its own, "..").
  bool inside(std::string_view name) const {
    std::string path = resolve(name);
    size_t slash = path.rfind('/');
    return slash != std::string::npos && path.compare(0, slash, dir_) == 0 &&
           slash == dir_.size() && path.size() > slash + 1 && path.substr(slash + 1) != "." &&
           path.substr(slash + 1) != "..";
  }

  std::string dir_;
};

class FuzzPlatform : public tolvar::Platform {
 public:
  explicit FuzzPlatform(const std::string& dir) : drives_(dir), files_(drives_, dir) {}
  tolvar::Console& console() override { return console_; }
  tolvar::Drives& drives() override { return drives_; }
  tolvar::FileSystem& files() override { return files_; }
  std::optional<std::string> environment(std::string_view) const override { return std::nullopt; }
  tolvar::Millis now() const override { return now_; }
  void wait(std::optional<tolvar::Millis> deadline) override {
    if (deadline)
      now_ = *deadline;
    else
      console_.end_of_input();
  }
  void wait_for_line(std::optional<tolvar::Millis> deadline) override {
    if (!deadline) throw Ended{};  // nothing will ever arrive
    now_ = *deadline;
  }
  tolvar::SerialLine& serial_line(const std::string&) override { return line_; }
  [[noreturn]] void terminate(int) override { throw Ended{}; }
  // A macro that runs itself again never ends by itself (the user's
  // Ctrl-C ends it): after many looks at the signals, Ctrl-C comes.
  void check_signals() override {
    if (++checks_ % kChecksBeforeBreak == 0) raise_break();
  }
  int run_program(const std::vector<std::string>&, AfterProgram) override { return -1; }
  struct Ended {};

 private:
  tolvar::TestConsole console_;
  tolvar::Drives drives_;
  ConfinedFiles files_;
  tolvar::Millis now_ = 0;
  NoLine line_;
  static constexpr long kChecksBeforeBreak = 2000;
  long checks_ = 0;
};

// Drive C: of every run: one directory for the fuzzing process, removed
// when it ends. The process's working directory is left alone, so that
// libFuzzer finds a relative corpus.
class WorkDir {
 public:
  WorkDir() {
    char tmpl[] = "/tmp/tolvar-fuzz-XXXXXX";
    if (const char* d = mkdtemp(tmpl)) path_ = d;
  }
  ~WorkDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& work_dir() {
  static WorkDir dir;
  return dir.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (work_dir().empty()) return 0;
  FuzzPlatform platform(work_dir());
  tolvar::Program program(platform, {});
  program.take_stack().push_text(data, size);
  try {
    program.run();
  } catch (const FuzzPlatform::Ended&) {
  }
  return 0;
}
