#include "pc/linux/private_terminfo.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "terminfo_source.h"  // generated from h19-tolvar.ti

namespace tolvar::linux_pc {

namespace {

bool write_file(const std::string& path, const char* text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

// tic -x -o DIR FILE, quietly; true when it succeeded.
bool run_tic(const std::string& dir, const std::string& file) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execlp("tic", "tic", "-x", "-o", dir.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const char* PrivateTerminfo::source() {
  return kTerminfoSource;
}

const std::string& PrivateTerminfo::directory() {
  if (tried_) return dir_;
  tried_ = true;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  pattern += "/tolvar-terminfo-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return dir_;
  made_ = pattern;
  const std::string file = made_ + "/h19-tolvar.ti";
  if (write_file(file, kTerminfoSource) && run_tic(made_, file)) dir_ = made_;
  return dir_;
}

PrivateTerminfo::~PrivateTerminfo() {
  if (made_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(made_, ec);  // links inside are removed, never followed
}

}  // namespace tolvar::linux_pc
