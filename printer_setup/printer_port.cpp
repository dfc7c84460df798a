#include "printer_setup/printer_port.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quentaro {
namespace {

std::string reason(int err) {
  return std::strerror(err);
}

}  // namespace

PrinterPort::~PrinterPort() {
  if (fd_ >= 0) close();
}

std::string PrinterPort::name() const {
  return is_command() ? "printer command '" + target_.substr(1) + "'" : "printer " + target_;
}

bool PrinterPort::fail(std::string what) {
  if (error_.empty()) error_ = std::move(what);
  return false;
}

bool PrinterPort::open() {
  if (fd_ >= 0) return true;
  if (!is_command()) {
    // No O_CREAT: a missing device must not turn into a new file that swallows the output.
    // O_NONBLOCK: a FIFO nobody reads (or a device that is not ready) must not hold the
    // program in open; writes then block as usual. O_NOFOLLOW: a link put at the name is
    // not written through.
    fd_ = ::open(target_.c_str(),
                 O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd_ < 0) {
      int err = errno;
      if (err == ENXIO) return fail("cannot open " + name() + ": nothing reads from it");
      if (err == ELOOP) return fail("cannot open " + name() + ": it is a symbolic link");
      return fail("cannot open " + name() + ": " + reason(err));
    }
    int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      int err = errno;
      ::close(fd_);
      fd_ = -1;
      return fail("cannot open " + name() + ": " + reason(err));
    }
    return true;
  }

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot start " + name() + ": " + reason(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  // The command gets the signal dispositions a shell would give it, not ours.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&defaults, sig);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &no_mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string command = target_.substr(1);
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, command.data(), nullptr};
  int rc = posix_spawn(&child_, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    child_ = -1;
    return fail("cannot start " + name() + ": " + reason(rc));
  }
  fd_ = pipe_fds[1];
  return true;
}

bool PrinterPort::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return fail("write to " + name() + " that is not open");
  // A command that ends without reading must not take this process with it: SIGPIPE is held
  // off while writing and a pending one is taken back, so the write reports EPIPE instead.
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  bool ok = true;
  while (ok && !bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      if (err == EPIPE) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) == SIGPIPE) {
        }
      }
      ok = fail("cannot write to " + name() + ": " + reason(err));
    } else {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return ok;
}

bool PrinterPort::close() {
  if (fd_ < 0) return true;
  bool ok = true;
  if (::close(fd_) != 0 && errno != EINTR)
    ok = fail("cannot close " + name() + ": " + reason(errno));
  fd_ = -1;
  if (child_ < 0) return ok;

  int status = 0;
  pid_t r;
  do {
    r = waitpid(child_, &status, 0);
  } while (r < 0 && errno == EINTR);
  child_ = -1;
  if (r < 0) return fail("cannot wait for " + name() + ": " + reason(errno));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok;
  if (WIFSIGNALED(status)) {
    return fail(name() + " was ended by signal " + std::to_string(WTERMSIG(status)));
  }
  return fail(name() + " ended with status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace quentaro
