// Fuzzes CONNECT's whole path: the host's bytes through the emulator, the
// mode line, roll-back and printer keys, escape commands, and the session
// log through the test file layer (which can fill up), on the test platform.
//
// Input: the first byte chooses the set-up (bit 0 log, bit 1 local echo,
// bit 2 a disk that fills up after the second byte x 4 bytes, bit 3 the
// line goes away at the end, bit 4 DEBUG, bit 5 the mode line off). Then
// 0FFh c types the character c, 0FEh s presses the key of scan code s
// without a character, 0FDh c gives escape command c (never C), 0FCh
// ends a run of host bytes; every other byte is sent by the host.
//
// After the run: the program came back to its prompt and ended, and a log
// that was open ends in the Control-Z that CLOSE wrote (when the disk had
// room), and is never longer than the room the disk had.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "command/program.h"
#include "fuzz/line_fuzz.h"
#include "tests/support/test_platform.h"

namespace {

using tolvar::testing::TestPlatform;

// The program's waits run the next step once nothing else is to be done.
class StepPlatform : public tolvar::fuzzing::BreakingPlatform {
 public:
  explicit StepPlatform(std::string dir) : BreakingPlatform(std::move(dir)) {}
  void wait(std::optional<tolvar::Millis> deadline) override {
    if (test_console().key_waiting() || service_line()) return;
    if (!steps_.empty()) {
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
      return;
    }
    // With every step taken, a command typed after the connection that
    // never ends by itself gets the user's Ctrl-C after a while.
    if (break_when_idle(deadline)) return;
    TestPlatform::wait(deadline);
  }
  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::deque<std::function<void()>> steps_;
};

// Drive C: of every run: one directory for the fuzzing process (in
// memory where there can be), removed when it ends.
const std::string& work_dir() {
  static const std::string dir = tolvar::fuzzing::fuzz_root("connect").string();
  return dir;
}

constexpr char kEsc = 0x1D;  // Control-], the default escape character

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || work_dir().empty()) return 0;
  namespace fs = std::filesystem;
  const fs::path log = fs::path(work_dir()) / "SESSION.LOG";
  std::error_code ec;
  fs::remove(log, ec);

  const uint8_t setup = data[0];
  const bool logging = setup & 1;
  const bool disk_fills = setup & 4;
  const bool vanish = setup & 8;
  const uint64_t room = uint64_t{data[1]} * 4;

  StepPlatform platform(work_dir());
  tolvar::Program program(platform, {});
  tolvar::testing::MemoryLine& line = platform.memory_line("/dev/ttyS0");
  program.settings().current_port().local_echo = setup & 2;
  program.settings().debug = setup & 16;
  // Keys typed after the connection has ended run as commands; with the
  // timer on, none of them (RECEIVE, GET) waits for the line for ever.
  program.settings().timer = true;
  if (disk_fills) platform.test_files().fail_writes_after(room, tolvar::FileError::kDiskFull);

  std::string keys = logging ? "log session.log\rconnect\r" : "connect\r";
  if (setup & 32) keys += std::string(1, kEsc) + "m";
  platform.test_console().type(keys);

  std::string host;
  auto flush_host = [&] {
    if (host.empty()) return;
    platform.then([&line, bytes = host] { line.host_send(bytes); });
    host.clear();
  };
  for (size_t i = 2; i < size; ++i) {
    const uint8_t b = data[i];
    if (b >= 0xFC && i + 1 < size) {
      flush_host();
      const uint8_t arg = data[++i];
      if (b == 0xFF) {
        // The escape character itself only as an escape command; nor C in
        // any of its forms, which closes the connection when the help's
        // "Command>" takes the next key.
        const char c = arg == kEsc || ((arg & 0xDF) | 0x40) == 'C' ? 'x' : static_cast<char>(arg);
        platform.then([&platform, c] { platform.test_console().type(std::string(1, c)); });
      } else if (b == 0xFE) {
        platform.then([&platform, arg] { platform.test_console().press({0, arg, 0}); });
      } else if (b == 0xFD) {
        // Every escape command but C, which would end the connection early
        // (its letter in either case, Control-C and "#" all fold onto C).
        const bool close = ((arg & 0xDF) | 0x40) == 'C';
        const char c = close ? '?' : static_cast<char>(arg);
        platform.then([&platform, c] {
          platform.test_console().type(std::string(1, kEsc) + std::string(1, c));
        });
      }
      continue;
    }
    host.push_back(static_cast<char>(b));
  }
  flush_host();
  if (vanish) {
    platform.then([&line] { line.vanish("was lost: the host program ended"); });
  } else {
    // Whatever a key or escape command left waiting ("Type space to
    // continue") is answered, then the connection is closed.
    platform.then([&platform] { platform.test_console().type(" "); });
    platform.then([&platform] { platform.test_console().type(std::string(1, kEsc) + "c"); });
  }
  platform.then([&platform] { platform.test_console().type("\rclose\r"); });

  try {
    program.run();
  } catch (const TestPlatform::Terminated&) {
    return 0;  // a key the emulator sends as Ctrl-C with DEBUG on
  } catch (const TestPlatform::Stalled&) {
    abort();  // a wait that nothing could end
  }

  if (logging) {
    if (!fs::exists(log)) abort();
    const uintmax_t length = fs::file_size(log);
    if (disk_fills && length > room) abort();
    if (!disk_fills) {
      if (length == 0) abort();
      std::FILE* f = std::fopen(log.c_str(), "rb");
      if (f == nullptr) abort();
      std::fseek(f, -1, SEEK_END);
      const int last = std::fgetc(f);
      std::fclose(f);
      if (last != 0x1A) abort();
    }
    if (program.settings().session_log != 0) abort();  // CLOSE closed it
  }
  return 0;
}
