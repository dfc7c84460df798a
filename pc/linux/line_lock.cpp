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
#include <cstring>
#include <fstream>
#include <sstream>

namespace tolvar::linux_pc {

namespace {

bool process_runs(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// What a lock file at a path holds. /var/lock is writable by everyone, so
// the name may hold anything: it is opened without following a link,
// without blocking (a FIFO) and without becoming our controlling terminal
// (a device), and only a small regular file is read.
struct LockContent {
  bool exists = false;
  bool lock_file = false;  // a small regular file, read
  pid_t pid = 0;           // the process id in it (ASCII, as UUCP locks are written); 0: none
  std::string what;        // when it is no lock file: what it is instead
};

constexpr off_t kLockFileMax = 128;

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

LockContent read_lock(const std::string& path) {
  LockContent c;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return c;
    c.exists = true;
    c.what = errno == ELOOP ? "a symbolic link" : "unreadable: " + std::string(strerror(errno));
    return c;
  }
  c.exists = true;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    c.what = "unreadable: " + std::string(strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    c.what = kind_of(st.st_mode);
  } else if (st.st_size > kLockFileMax) {
    c.what = "a file of " + std::to_string(st.st_size) + " bytes";
  } else {
    char text[kLockFileMax + 1];
    ssize_t n;
    do {
      n = read(fd, text, kLockFileMax);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      c.what = "unreadable: " + std::string(strerror(errno));
    } else {
      c.lock_file = true;
      text[n] = 0;
      char* end = nullptr;
      long pid = std::strtol(text, &end, 10);
      if (end != text && pid > 0 && pid <= INT_MAX) c.pid = static_cast<pid_t>(pid);
    }
  }
  ::close(fd);
  return c;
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
    int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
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
    LockContent lock = read_lock(path);
    if (!lock.exists) continue;  // gone meanwhile
    if (!lock.lock_file) {
      // Not ours to judge or remove.
      reason = "cannot be locked: " + path + " is not a lock file (it is " + lock.what +
               "); remove it if no program uses the line";
      return false;
    }
    if (lock.pid == getpid()) return true;
    if (process_runs(lock.pid)) {
      reason = "is in use by " + describe_process(lock.pid);
      return false;
    }
    // Stale: its process is gone.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      reason = "cannot be locked: the stale lock file " + path +
               " cannot be removed: " + strerror(errno);
      return false;
    }
  }
  reason = "cannot be locked: the lock file " + path + " keeps coming back";
  return false;
}

std::optional<pid_t> lock_file_holder(const std::string& path) {
  if (path.empty()) return std::nullopt;
  LockContent lock = read_lock(path);
  if (!lock.lock_file || !process_runs(lock.pid)) return std::nullopt;
  return lock.pid;
}

void release_lock_file(const std::string& path) {
  if (!path.empty() && read_lock(path).pid == getpid()) unlink(path.c_str());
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
