#include "pc/linux/linux_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

namespace tolvar::linux_pc {

FileError file_error_of(int err) {
  switch (err) {
    case 0:
      return FileError::kNone;
    case ENOENT:
    case ENOTDIR:
      return FileError::kNotFound;
    case EEXIST:
    case ENOTEMPTY:
      return FileError::kExists;
    case ELOOP:  // O_NOFOLLOW met a symbolic link at the name
      return FileError::kLink;
    case EISDIR:
      return FileError::kNotRegular;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileError::kDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::kDiskFull;
    default:
      return FileError::kFailed;
  }
}

namespace {

FileStamp stamp_of_stat(const struct stat& st) {
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

class FdReadFile : public ReadFile {
 public:
  explicit FdReadFile(int fd) : fd_(fd) {}
  ~FdReadFile() override { ::close(fd_); }
  FdReadFile(const FdReadFile&) = delete;
  FdReadFile& operator=(const FdReadFile&) = delete;

  int read(uint8_t* buf, int n) override {
    if (n <= 0) return 0;
    for (;;) {
      ssize_t got = ::read(fd_, buf, static_cast<size_t>(n));
      if (got < 0 && errno == EINTR) continue;
      return got < 0 ? -1 : static_cast<int>(got);
    }
  }
  int64_t size() const override {
    struct stat st;
    return fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  std::optional<FileStamp> stamp() const override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return std::nullopt;
    return stamp_of_stat(st);
  }

 private:
  int fd_;
};

// Waits for a printer command to end, up to the patience; one that is
// still running then is killed. Whether it ended with status 0.
bool printer_command_succeeded(pid_t child, int patience_ms) {
  int status = 0;
  for (int waited = 0;; waited += 10) {
    pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0 && errno != EINTR) return false;
    if (waited >= patience_ms) break;
    poll(nullptr, 0, 10);
  }
  kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// A file, or the printer: a device, a file added to, or the pipe into a
// printer command, which is waited for at close and whose exit status
// counts. The printer stays non-blocking: a printer that takes nothing
// for the patience fails the write instead of holding the program.
class FdWriteFile : public WriteFile {
 public:
  enum class Kind : uint8_t { kFile, kPrinter };
  FdWriteFile(int fd, Kind kind, pid_t child = -1, int patience_ms = 0)
      : fd_(fd), kind_(kind), child_(child), patience_ms_(patience_ms) {}
  ~FdWriteFile() override { close(); }
  FdWriteFile(const FdWriteFile&) = delete;
  FdWriteFile& operator=(const FdWriteFile&) = delete;

  FileError write(const uint8_t* data, size_t n) override {
    if (fd_ < 0) return FileError::kFailed;
    if (child_ < 0) return write_all(data, n);
    // A printer command that ends without reading gives EPIPE here, not a
    // SIGPIPE that would end the program: the signal is held off for the
    // write and a pending one taken back.
    sigset_t pipe_only, old_mask;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
    FileError result = write_all(data, n);
    const timespec no_wait{};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return result;
  }
  FileError truncate(uint64_t length) override {
    if (fd_ < 0 || kind_ == Kind::kPrinter) return FileError::kFailed;
    if (ftruncate(fd_, static_cast<off_t>(length)) != 0) return file_error_of(errno);
    return FileError::kNone;
  }
  FileError close() override {
    if (fd_ < 0) return FileError::kNone;
    FileError result = FileError::kNone;
    if (::close(fd_) != 0 && errno != EINTR) result = file_error_of(errno);
    fd_ = -1;
    if (child_ >= 0 && !printer_command_succeeded(std::exchange(child_, -1), patience_ms_))
      result = FileError::kFailed;
    return result;
  }

 private:
  FileError write_all(const uint8_t* data, size_t n) {
    int idle_ms = 0;
    while (n > 0) {
      ssize_t put = ::write(fd_, data, n);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && kind_ == Kind::kPrinter) {
        if (idle_ms >= patience_ms_) return FileError::kFailed;
        struct pollfd p {
          fd_, POLLOUT, 0
        };
        poll(&p, 1, 20);
        idle_ms += 20;
        continue;
      }
      if (put < 0) return errno == EPIPE ? FileError::kFailed : file_error_of(errno);
      if (put == 0) return FileError::kDiskFull;
      data += put;
      n -= static_cast<size_t>(put);
      idle_ms = 0;
    }
    return FileError::kNone;
  }

  int fd_;
  Kind kind_;
  pid_t child_;
  int patience_ms_;
};

// Equal but for the case of ASCII letters (the locale plays no part).
bool same_but_case(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Starts COMMAND under /bin/sh with its standard input from a pipe; its
// output goes to /dev/null so that it cannot write over the screen.
Opened<WriteFile> start_printer_command(const std::string& command, int patience_ms) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {nullptr, file_error_of(errno)};
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    // The command gets the signal dispositions and mask a shell would give
    // it, not the program's.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (dup2(fds[0], STDIN_FILENO) < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
    execv("/bin/sh", const_cast<char* const*>(argv));
    _exit(127);
  }
  ::close(fds[0]);
  if (child < 0) {
    ::close(fds[1]);
    return {nullptr, FileError::kFailed};
  }
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  return {std::make_unique<FdWriteFile>(fds[1], FdWriteFile::Kind::kPrinter, child, patience_ms),
          FileError::kNone};
}

}  // namespace

namespace {

// Opens a regular file for reading, or says why not; -1 then.
int open_regular(const std::string& path, FileError& error) {
  // Looked at before opening: opening a FIFO or a device could block or
  // act on the device (a serial line raises DTR).
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = file_error_of(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = FileError::kNotRegular;
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = file_error_of(errno);
    return -1;
  }
  // Something else may have been put at the name since the look.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = FileError::kNotRegular;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

Opened<ReadFile> LinuxFileSystem::open_read(std::string_view name) {
  std::string path = resolve(name);
  if (path.empty()) return {nullptr, FileError::kNotFound};
  FileError error = FileError::kNone;
  int fd = open_regular(path, error);
  if (fd < 0) return {nullptr, error};
  return {std::make_unique<FdReadFile>(fd), FileError::kNone};
}

Opened<ReadFile> LinuxFileSystem::open_read_inside(std::string_view name, std::string_view dir) {
  std::string path = resolve(name);
  std::string base = dir.empty() ? drives().dir(0) : resolve(dir);
  if (path.empty() || base.empty()) return {nullptr, FileError::kNotFound};
  FileError error = FileError::kNone;
  int fd = open_regular(path, error);
  if (fd < 0) return {nullptr, error};
  // Where the file opened really is, whatever was at the name a moment
  // before: the descriptor's own link in /proc.
  if (!leads_inside("/proc/self/fd/" + std::to_string(fd), base)) {
    ::close(fd);
    return {nullptr, FileError::kLink};
  }
  return {std::make_unique<FdReadFile>(fd), FileError::kNone};
}

Opened<WriteFile> LinuxFileSystem::create_new(std::string_view name) {
  std::string path = resolve(name);
  if (path.empty()) return {nullptr, FileError::kNotFound};
  int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, file_error_of(errno)};
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {std::make_unique<FdWriteFile>(fd, FdWriteFile::Kind::kFile), FileError::kNone};
}

Opened<WriteFile> LinuxFileSystem::create_replacing(std::string_view name) {
  FileError removed = remove(name);
  if (removed != FileError::kNone && removed != FileError::kNotFound) return {nullptr, removed};
  return create_new(name);
}

FileError LinuxFileSystem::remove(std::string_view name) {
  std::string path = resolve(name);
  if (path.empty()) return FileError::kNotFound;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return file_error_of(errno);
  if (S_ISDIR(st.st_mode)) return FileError::kNotRegular;
  // unlink removes a symbolic link itself, never what it points to.
  return unlink(path.c_str()) == 0 ? FileError::kNone : file_error_of(errno);
}

FileError LinuxFileSystem::rename(std::string_view from, std::string_view to) {
  std::string old_path = resolve(from);
  std::string new_path = resolve(to);
  if (old_path.empty() || new_path.empty()) return FileError::kNotFound;
  if (renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0)
    return FileError::kNone;
  if (errno != EINVAL && errno != ENOSYS) return file_error_of(errno);
  // A file system without RENAME_NOREPLACE: a hard link is never made over a name.
  if (link(old_path.c_str(), new_path.c_str()) != 0) return file_error_of(errno);
  unlink(old_path.c_str());
  return FileError::kNone;
}

std::optional<FileStamp> LinuxFileSystem::stamp_of(std::string_view name) const {
  std::string path = resolve(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of_stat(st);
}

bool LinuxFileSystem::is_directory(std::string_view name) const {
  std::string path = resolve(name);
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Opened<WriteFile> LinuxFileSystem::create_temporary(std::string_view dir, std::string& path) {
  std::string base = dir.empty() ? drives().dir(0) : resolve(dir);
  if (base.empty()) return {nullptr, FileError::kNotFound};
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
      r = (static_cast<uint64_t>(getpid()) << 32) ^ (++temporaries_ * 0x9E3779B97F4A7C15ull);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = ".tolvar-";
    for (int i = 0; i < 12; ++i, r >>= 4) name += kDigits[r & 15];
    name += ".part";
    std::string candidate = join(base, name);
    int fd =
        ::open(candidate.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {nullptr, file_error_of(errno)};
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    path = std::move(candidate);
    return {std::make_unique<FdWriteFile>(fd, FdWriteFile::Kind::kFile), FileError::kNone};
  }
  return {nullptr, FileError::kExists};
}

FileError LinuxFileSystem::replace(std::string_view from, std::string_view to) {
  std::string old_path = resolve(from);
  std::string new_path = resolve(to);
  if (old_path.empty() || new_path.empty()) return FileError::kNotFound;
  if (is_directory(new_path)) return FileError::kNotRegular;
  // rename() replaces a symbolic link itself, never what it points to.
  return ::rename(old_path.c_str(), new_path.c_str()) == 0 ? FileError::kNone
                                                           : file_error_of(errno);
}

bool LinuxFileSystem::exists(std::string_view name) const {
  std::string path = resolve(name);
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Opened<WriteFile> LinuxFileSystem::open_printer() {
  if (!printer_.empty() && printer_.front() == '|')
    return start_printer_command(printer_.substr(1), patience_ms_);
  if (printer_.empty()) return {nullptr, FileError::kNotFound};
  // Never created (no O_CREAT); O_NONBLOCK so that a FIFO without a reader
  // or a device that is not ready cannot hold the program in open, nor in
  // a write.
  int fd = ::open(printer_.c_str(),
                  O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {nullptr, errno == ENXIO ? FileError::kFailed : file_error_of(errno)};
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {nullptr, FileError::kNotRegular};
  }
  return {std::make_unique<FdWriteFile>(fd, FdWriteFile::Kind::kPrinter, -1, patience_ms_),
          FileError::kNone};
}

std::optional<std::string> LinuxFileSystem::find_named(
    std::string_view dir, std::string_view name,
    const std::function<bool(const std::string&)>& counts) const {
  if (name.empty()) return std::nullopt;
  std::string base = dir.empty() ? drives().dir(0) : resolve(dir);
  std::string exact = join(base, name);
  if (counts(exact)) return exact;
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  DIR* dp = opendir(base.c_str());
  if (dp == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (struct dirent* e = readdir(dp)) {
    if (same_but_case(e->d_name, name)) matches.emplace_back(e->d_name);
  }
  closedir(dp);
  std::sort(matches.begin(), matches.end());
  for (const std::string& m : matches) {
    std::string path = join(base, m);
    if (counts(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> LinuxFileSystem::lookup(std::string_view dir,
                                                   std::string_view name) const {
  return find_named(dir, name, [this](const std::string& path) { return exists(path); });
}

std::optional<std::string> LinuxFileSystem::lookup_any(std::string_view dir,
                                                       std::string_view name) const {
  return find_named(dir, name, [](const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  });
}

}  // namespace tolvar::linux_pc
