/*
 * Stands in for the machine a program runs on, with a clock that waits move forward at once, lines
 * held in memory, and exceptions where a real program would end or hang. It also provides the
 * temporary directories that serve as drive C:.
 */
#include "tests/support/test_platform.h"

#include <unistd.h>

#include <fstream>
#include <random>

namespace tolvar::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvar-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
  std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

namespace {
std::string make_dir(std::unique_ptr<TempDir>& own, std::string given) {
  // A directory given by the caller leaves `own` empty, so it is not deleted with the platform.
  if (!given.empty()) return given;
  own = std::make_unique<TempDir>();
  return own->str();
}
}  // namespace

// make_dir fills own_dir_ while c_dir_ is being initialised, so own_dir_ must be declared before
// c_dir_.
TestPlatform::TestPlatform(std::string drive_c)
    : c_dir_(make_dir(own_dir_, std::move(drive_c))), drives_(c_dir_) {
  env_["PATH"] = "";
  env_["SHELL"] = "/bin/sh";
}

std::optional<std::string> TestPlatform::environment(std::string_view name) const {
  auto it = env_.find(name);
  if (it == env_.end()) return std::nullopt;
  return it->second;
}

void TestPlatform::wait(std::optional<Millis> deadline) {
  if (console().key_waiting() || service_line()) return;
  // The clock only jumps forward; a deadline already past leaves it alone.
  if (deadline && *deadline > now_) now_ = *deadline;
  if (!deadline && !console_.key_waiting()) console_.end_of_input();  // nothing will ever come
}

void TestPlatform::wait_for_line(std::optional<Millis> deadline) {
  if (service_line()) return;
  // With no deadline and nothing on the line, the wait could not end, so the test gets an
  // exception instead of a hang.
  if (!deadline) throw Stalled{};
  if (*deadline > now_) now_ = *deadline;
}

MemoryLine& TestPlatform::memory_line(const std::string& name) {
  auto it = lines_.find(name);
  if (it == lines_.end()) it = lines_.emplace(name, std::make_unique<MemoryLine>(name)).first;
  return *it->second;
}

void TestPlatform::terminate(int status) {
  finish_before_termination();
  // Throwing unwinds to the test with the status, so control does not return to the caller.
  throw Terminated{status};
}

int TestPlatform::run_program(const std::vector<std::string>& argv, AfterProgram) {
  // The command is only recorded, and the caller sees status 0.
  programs_.push_back(argv);
  return 0;
}

}  // namespace tolvar::testing
