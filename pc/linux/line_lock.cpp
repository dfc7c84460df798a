#include "pc/linux/line_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvar::linux_pc {

namespace {

bool process_runs(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// The process id in a lock file (ASCII, as UUCP locks are written); 0 when
// it holds none.
pid_t read_lock_pid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  if (!(in >> pid) || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

std::string lock_file_path(const std::string& device, const std::string& lock_dir) {
  if (access(lock_dir.c_str(), W_OK) != 0) return {};
  std::string real = device;
  if (char* resolved = realpath(device.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  std::string base = real.rfind("/dev/", 0) == 0 ? real.substr(5) : real;
  while (!base.empty() && base.front() == '/') base.erase(0, 1);
  for (char& c : base)
    if (c == '/') c = '_';
  return lock_dir + "/LCK.." + base;
}

bool take_lock_file(const std::string& path, std::string& reason) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[16];
      int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
      bool ok = write(fd, text, static_cast<size_t>(n)) == n;
      ::close(fd);
      if (!ok) {
        unlink(path.c_str());
        reason = "cannot be locked: the lock file " + path + " could not be written";
        return false;
      }
      return true;
    }
    if (errno != EEXIST) return true;  // no lock file can be made there: flock alone guards it
    pid_t pid = read_lock_pid(path);
    if (pid == getpid()) return true;
    if (process_runs(pid)) {
      reason = "is in use by " + describe_process(pid);
      return false;
    }
    unlink(path.c_str());  // stale: its process is gone
  }
  reason = "cannot be locked: the lock file " + path + " keeps coming back";
  return false;
}

std::optional<pid_t> lock_file_holder(const std::string& path) {
  if (path.empty()) return std::nullopt;
  pid_t pid = read_lock_pid(path);
  if (!process_runs(pid)) return std::nullopt;
  return pid;
}

void release_lock_file(const std::string& path) {
  if (!path.empty() && read_lock_pid(path) == getpid()) unlink(path.c_str());
}

std::optional<pid_t> flock_holder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"
    std::istringstream in(line);
    std::string id, kind, mode, access, where;
    long pid = 0;
    if (!(in >> id >> kind)) continue;
    if (kind == "->") in >> kind;  // a waiter
    if (kind != "FLOCK" || !(in >> mode >> access >> pid >> where)) continue;
    unsigned maj = 0, min = 0;
    unsigned long ino = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &maj, &min, &ino) != 3) continue;
    if (maj == major(st.st_dev) && min == minor(st.st_dev) && ino == st.st_ino)
      return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

std::string describe_process(pid_t pid) {
  std::string text = "process " + std::to_string(pid);
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) text += " (" + name + ")";
  return text;
}

}  // namespace tolvar::linux_pc
