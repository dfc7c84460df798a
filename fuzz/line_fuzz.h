// What the fuzz targets that drive the whole program share: the test
// platform with drive C: in a directory of its own and an in-memory line
// whose far end is the fuzz input, a platform that types Ctrl-C for a wait
// that would never end, a small packet writer of the far end's own
// (independent of the program's), and the invariants every run must keep.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/program.h"
#include "tests/support/test_platform.h"

namespace tolvar::fuzzing {

namespace fs = std::filesystem;

// A directory for the fuzzing process, made once (in memory, /dev/shm,
// where there is one: the runs make and remove files all the time) and
// removed when the process ends; drive C: is its "c" subdirectory, so that
// anything made beside it is outside the drive.
class FuzzRoot {
 public:
  explicit FuzzRoot(const char* tag) {
    const char* base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/tolvar-fuzz-" + tag + "-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    if (made == nullptr) std::abort();
    path_ = made;
  }
  ~FuzzRoot() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  FuzzRoot(const FuzzRoot&) = delete;
  FuzzRoot& operator=(const FuzzRoot&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline const fs::path& fuzz_root(const char* tag) {
  static const FuzzRoot root(tag);
  return root.path();
}

// Calls f(name, type) for each entry of a directory but "." and "..";
// type is a DT_ value, found with lstat where the directory does not say.
template <class F>
void for_each_entry(const fs::path& dir, F f) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) std::abort();
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
      type = S_ISREG(st.st_mode)   ? DT_REG
             : S_ISDIR(st.st_mode) ? DT_DIR
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    f(name, type);
  }
  closedir(d);
}

// Empties the root but for drive C:, and drive C: (made when missing), so
// that each run starts from an empty drive without making it anew. The
// names are read first and removed after, so that no removal can hide an
// entry from the reading.
inline fs::path fresh_drive(const fs::path& root) {
  const fs::path drive = root / "c";
  std::error_code ec;
  std::vector<std::pair<std::string, unsigned char>> entries;
  auto collect = [&entries](std::string_view name, unsigned char type) {
    entries.emplace_back(name, type);
  };
  bool have_drive = false;
  for_each_entry(root, collect);
  for (const auto& [name, type] : entries) {
    if (name == "c" && type == DT_DIR)
      have_drive = true;
    else
      fs::remove_all(root / name, ec);
  }
  if (!have_drive) {
    if (mkdir(drive.c_str(), 0700) != 0) std::abort();
    return drive;
  }
  entries.clear();
  for_each_entry(drive, collect);
  for (const auto& [name, type] : entries) {
    const fs::path p = drive / name;
    if (type == DT_DIR)
      fs::remove_all(p, ec);
    else if (unlink(p.c_str()) != 0)
      std::abort();
  }
  return drive;
}

// Descriptors the process has open.
inline int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// Nothing but drive C: in the root, and only regular files in the drive.
inline void check_confined(const fs::path& root) {
  for_each_entry(root, [](std::string_view name, unsigned char type) {
    if (name != "c" || type != DT_DIR) std::abort();
  });
  for_each_entry(root / "c", [](std::string_view, unsigned char type) {
    if (type != DT_REG) std::abort();
  });
}

// A file's whole content (empty when it is not there).
inline std::string file_content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What every run leaves: nothing made outside drive C: and nothing but
// regular files in it, the descriptors open before it and no more, and the
// drive's files named in `unchanged` as they were.
inline void check_after_run(const fs::path& root, int descriptors_before,
                            const std::map<std::string, std::string>& unchanged = {}) {
  check_confined(root);
  if (open_descriptors() != descriptors_before) std::abort();
  for (const auto& [name, content] : unchanged)
    if (file_content(root / "c" / name) != content) std::abort();
}

// The test platform at a keyboard whose typed input has ended: what would
// wait for ever gets the user's Ctrl-C. A wait for the line without a
// deadline, with nothing on it (a GET with TIMER OFF), gets it at once; a
// command that never ends by itself (SERVER with TIMER ON, answering a
// silent line with NAKs for ever) gets it after a while, where the wait()
// of a derived platform asks break_when_idle(). A wait that Ctrl-C never
// ends is a fault: after kMaxBreaks of them, Stalled.
class BreakingPlatform : public testing::TestPlatform {
 public:
  explicit BreakingPlatform(std::string drive_c) : TestPlatform(std::move(drive_c)) {}
  void wait_for_line(std::optional<Millis> deadline) override {
    if (!deadline && !service_line()) {
      type_break();
      return;
    }
    TestPlatform::wait_for_line(deadline);
  }

 protected:
  // For a wait that has nothing else to do: true when this one got the
  // Ctrl-C (one in kIdleWaitsBeforeBreak with a deadline and no key
  // waiting).
  bool break_when_idle(std::optional<Millis> deadline) {
    if (!deadline || test_console().key_waiting() || ++idle_waits_ % kIdleWaitsBeforeBreak != 0)
      return false;
    type_break();
    return true;
  }

 private:
  void type_break() {
    if (++breaks_ > kMaxBreaks) throw Stalled{};
    send_break();
  }
  static constexpr int kMaxBreaks = 100;
  static constexpr long kIdleWaitsBeforeBreak = 1000;
  int breaks_ = 0;
  long idle_waits_ = 0;
};

// The test platform whose line's far end answers each time the program
// waits: `answer` gives the next bytes (nothing when the input is used up).
// Once it is, a SIGINT ends what still waits, and later waits end the
// keyboard's input, so every run ends.
class LinePlatform : public testing::TestPlatform {
 public:
  using Answer = std::function<std::optional<std::string>()>;
  LinePlatform(const fs::path& drive, Answer answer)
      : TestPlatform(drive.string()), answer_(std::move(answer)) {}
  testing::MemoryLine& line() { return memory_line("/dev/ttyS0"); }

  void wait(std::optional<Millis> deadline) override {
    if (test_console().key_waiting() || service_line()) return;
    if (next()) return;
    TestPlatform::wait(deadline);
  }
  void wait_for_line(std::optional<Millis> deadline) override {
    if (service_line()) return;
    if (next()) return;
    if (!deadline) throw Stalled{};
    TestPlatform::wait_for_line(deadline);
  }

 private:
  bool next() {
    if (++waits_ > kMaxWaits) std::abort();  // a run that never ends
    if (!ended_) {
      if (std::optional<std::string> bytes = answer_()) {
        line().host_send(*bytes);
        advance(10);
        return true;
      }
      ended_ = true;
    }
    if (!broken_) {
      broken_ = true;
      send_break();
      return true;
    }
    return false;
  }
  static constexpr long kMaxWaits = 200000;
  Answer answer_;
  bool ended_ = false;
  bool broken_ = false;
  long waits_ = 0;
};

// The program on the platform with the commands typed ahead, run until it
// ends; a wait that nothing could end is a fault.
inline void run_commands(LinePlatform& platform, const std::string& commands) {
  Program program(platform, {});
  program.take_stack().push_text(reinterpret_cast<const uint8_t*>(commands.data()),
                                 commands.size());
  try {
    program.run();
  } catch (const LinePlatform::Terminated&) {
  } catch (const LinePlatform::Stalled&) {
    std::abort();
  }
}

// The far end's packets: SOH, LEN, SEQ, TYPE, data, check, CR.
inline char tochar(int x) {
  return static_cast<char>(x + 32);
}

inline uint16_t crc_ccitt(const std::string& s) {
  uint16_t crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return crc;
}

inline std::string packet(char type, int seq, const std::string& data, int check) {
  const int check_len = check == 3 ? 3 : check == 2 ? 2 : 1;
  std::string body;
  body += tochar(static_cast<int>(data.size()) + 2 + check_len);
  body += tochar(seq % 64);
  body += type;
  body += data;
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  std::string check_chars;
  if (check == 3) {
    uint16_t crc = crc_ccitt(body);
    check_chars = {tochar((crc >> 12) & 0x0F), tochar((crc >> 6) & 0x3F), tochar(crc & 0x3F)};
  } else if (check == 2) {
    check_chars = {tochar((sum >> 6) & 0x3F), tochar(sum & 0x3F)};
  } else {
    check_chars = {tochar((sum + ((sum & 0xC0) >> 6)) & 0x3F)};
  }
  return "\x01" + body + check_chars + "\r";
}

// A byte as it goes in a data field with control prefix '#' and no
// eighth-bit or repeat prefixing.
inline std::string encoded(uint8_t b) {
  const uint8_t low = b & 0x7F;
  if (low < 32 || low == 127) return {'#', static_cast<char>(b ^ 0x40)};
  if (low == '#') return {'#', static_cast<char>(b)};
  return {static_cast<char>(b)};
}

// The Send-Init fields of the far end: packets up to 94, timeout 10,
// no padding, CR, '#', no eighth-bit prefixing, the check type, no repeats.
inline std::string init_fields(int check) {
  return std::string("~* @-#N") + static_cast<char>('0' + check);
}

// The sequence number of the last packet the program wrote, if any.
inline std::optional<int> last_sequence(const std::string& sent) {
  size_t soh = sent.rfind('\x01');
  if (soh == std::string::npos || soh + 3 > sent.size()) return std::nullopt;
  return (static_cast<unsigned char>(sent[soh + 2]) - 32) & 63;
}

}  // namespace tolvar::fuzzing
