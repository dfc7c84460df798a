#include "pc/linux/private_terminfo.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "terminfo_source.h"  // generated from h19-tolvar.ti

namespace tolvar::linux_pc {

namespace {

bool write_file(const std::string& path, const char* text) {
  int fd = ::open(path.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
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

// A directory of the user's own that nobody else may write to, made (mode
// 0700) when it is not there; a symbolic link in its place is refused.
bool own_directory(const std::string& path, bool make) {
  if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The compiled entry: tic puts it under the first letter of its name, or
// under the letter's code in hexadecimal on some systems.
bool holds_entry(const std::string& dir) {
  struct stat st;
  for (const char* sub : {"/h/", "/68/"}) {
    const std::string path = dir + sub + kPtyTerm;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

// A 64-bit FNV-1a hash in hexadecimal.
std::string hash_text(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char* PrivateTerminfo::source() {
  return kTerminfoSource;
}

std::string PrivateTerminfo::entry_directory_name() {
  return "terminfo-" + hash_text(kTerminfoSource);
}

std::string PrivateTerminfo::store_directory() {
  // The cache directory: $XDG_CACHE_HOME when it is an absolute path, else
  // ~/.cache; made as the user's own when it is not there yet.
  std::string cache;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else if (home != nullptr && home[0] == '/') {
    cache = std::string(home) + "/.cache";
  }
  if (!cache.empty()) {
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) cache.clear();
  }
  if (!cache.empty()) {
    const std::string store = cache + "/tolvar-ms";
    if (own_directory(store, true)) return store;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string store = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  store += "/tolvar-ms-" + std::to_string(::geteuid());
  if (own_directory(store, true)) return store;
  return {};
}

const std::string& PrivateTerminfo::directory() {
  if (tried_) return dir_;
  tried_ = true;
  const std::string store = store_directory();
  if (store.empty()) return dir_;
  const std::string entry = store + "/" + entry_directory_name();
  if (own_directory(entry, false) && holds_entry(entry)) {
    dir_ = entry;
    return dir_;
  }
  // Compiled in a directory of its own and put in place whole, so that a
  // run started meanwhile sees either nothing or the finished entry.
  std::string work = store + "/.compiling-XXXXXX";
  if (mkdtemp(work.data()) == nullptr) return dir_;
  const std::string file = work + "/h19-tolvar.ti";
  std::error_code ec;
  if (!write_file(file, kTerminfoSource) || !run_tic(work, file)) {
    std::filesystem::remove_all(work, ec);
    return dir_;
  }
  if (::rename(work.c_str(), entry.c_str()) != 0) {
    // Another run was first (its entry is taken), or a broken directory is
    // in the way: that one goes (links inside are removed, never followed)
    // and this one takes its place.
    const bool broken = own_directory(entry, false) && !holds_entry(entry);
    if (broken) std::filesystem::remove_all(entry, ec);
    if (!broken || ::rename(work.c_str(), entry.c_str()) != 0) {
      std::filesystem::remove_all(work, ec);
      if (!own_directory(entry, false) || !holds_entry(entry)) return dir_;
    }
  }
  dir_ = entry;
  return dir_;
}

}  // namespace tolvar::linux_pc

namespace tolvar::linux_pc {

const std::string& PrivateTerminfo::inputrc() {
  if (inputrc_tried_) return inputrc_;
  inputrc_tried_ = true;
  const std::string store = store_directory();
  if (store.empty()) return inputrc_;
  // The file the line editor would read by itself, unless it is one of
  // these (a host that runs the program again).
  std::string own;
  const char* env = std::getenv("INPUTRC");
  const char* home = std::getenv("HOME");
  if (env != nullptr && env[0] != 0 && std::string_view(env).rfind(store, 0) != 0) {
    own = env;
  } else if (home != nullptr && home[0] == '/' && is_file(std::string(home) + "/.inputrc")) {
    own = std::string(home) + "/.inputrc";
  } else {
    own = "/etc/inputrc";
  }
  std::string text = "# Written by tolvar-ms for its pty: hosts.\n";
  if (own.find('\n') == std::string::npos && is_file(own)) text += "$include " + own + "\n";
  text += "set enable-bracketed-paste off\n";
  const std::string path = store + "/inputrc-" + hash_text(text);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    inputrc_ = path;
    return inputrc_;
  }
  // Written under a name of its own and put in place whole.
  std::string work = store + "/.inputrc-XXXXXX";
  int fd = mkstemp(work.data());
  if (fd < 0) return inputrc_;
  ::close(fd);
  ::unlink(work.c_str());
  if (write_file(work, text.c_str()) && ::rename(work.c_str(), path.c_str()) == 0) {
    inputrc_ = path;
  } else {
    ::unlink(work.c_str());
  }
  return inputrc_;
}

HostTerminal PrivateTerminfo::host_terminal() {
  HostTerminal t;
  t.inputrc = inputrc();
  if (!emulated_) {
    const char* term = std::getenv("TERM");
    const char* terminfo = std::getenv("TERMINFO");
    t.term = term != nullptr && term[0] != 0 ? term : kPtyFallbackTerm;
    if (terminfo != nullptr) t.terminfo = terminfo;
    return t;
  }
  const std::string& dir = directory();
  t.term = dir.empty() ? kPtyFallbackTerm : kPtyTerm;
  t.terminfo = dir;
  t.ascii_locale = true;
  return t;
}

}  // namespace tolvar::linux_pc
