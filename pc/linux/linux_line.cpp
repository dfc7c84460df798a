#include "pc/linux/linux_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/linux/child_program.h"
#include "pc/linux/line_lock.h"
#include "pc/linux/tty_settings.h"

namespace tolvar::linux_pc {

struct LinuxLine::Saved {
  tty::Saved tty;
};

namespace {

int64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string error_text(int err) {
  return std::strerror(err);
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void reap(pid_t& child) {
  if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) child = 0;
}

}  // namespace

LineSpec parse_line_name(const std::string& name) {
  LineSpec spec;
  if (name.rfind("pty:", 0) == 0) {
    spec.kind = LineSpec::Kind::kPty;
    spec.command = name.substr(4);
    if (spec.command.empty()) spec.error = "cannot be opened: pty: names no command to run";
    return spec;
  }
  spec.path = name;
  size_t at = name.rfind('@');
  if (at != std::string::npos && at > 0 && all_digits(name.substr(at + 1))) {
    std::string digits = name.substr(at + 1);
    unsigned long v = digits.size() <= 9 ? std::strtoul(digits.c_str(), nullptr, 10) : 0;
    if (v == 0) {
      spec.error = "cannot be opened: \"" + digits + "\" is not a speed";
      return spec;
    }
    spec.path = name.substr(0, at);
    spec.speed = static_cast<uint32_t>(v);
  }
  if (spec.path.empty()) spec.error = "cannot be opened: the name gives no device path";
  return spec;
}

LinuxLine::LinuxLine(std::string name, PrivateTerminfo* terminfo)
    : name_(std::move(name)),
      spec_(parse_line_name(name_)),
      own_terminfo_(terminfo == nullptr ? std::make_unique<PrivateTerminfo>() : nullptr),
      terminfo_(terminfo == nullptr ? own_terminfo_.get() : terminfo),
      saved_(std::make_unique<Saved>()) {}

LinuxLine::~LinuxLine() {
  close();
}

bool LinuxLine::open(std::string& reason) {
  if (is_open()) return true;
  if (!spec_.error.empty()) {
    reason = spec_.error;
    return false;
  }
  return spec_.kind == LineSpec::Kind::kPty ? open_pty(reason) : open_device(reason);
}

bool LinuxLine::open_device(std::string& reason) {
  int fd = ::open(spec_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = "cannot be opened: " + error_text(errno);
    return false;
  }
  auto fail = [&](std::string why) {
    ::close(fd);
    reason = std::move(why);
    return false;
  };
  saved_->tty.valid = false;
  if (!tty::save(fd, saved_->tty)) {
    int err = errno;
    return fail(err == ENOTTY ? "cannot be used: it is not a serial line"
                              : "cannot be used: " + error_text(err));
  }
  std::string lock = lock_file_path(spec_.path);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail("cannot be locked: " + error_text(errno));
    // Say who has it: the lock file tells, or else the kernel's lock table.
    std::optional<pid_t> pid = lock_file_holder(lock);
    if (!pid) pid = flock_holder(fd);
    if (pid) return fail("is in use by " + describe_process(*pid));
    return fail("is in use by another program");
  }
  if (!lock.empty()) {
    std::string held;
    if (!take_lock_file(lock, held)) return fail(held);
    lock_file_ = lock;
  }
  if (!tty::make_raw(fd, spec_.speed)) {
    int err = errno;
    tty::restore(fd, saved_->tty);  // a half-done set-up is undone
    release_lock_file(lock_file_);
    lock_file_.clear();
    if (spec_.speed != 0 && err == EINVAL)
      return fail("cannot run at " + std::to_string(spec_.speed) + " baud");
    return fail("cannot be set up: " + error_text(err));
  }
  tty::raise_modem_lines(fd);
  fd_ = fd;
  return true;
}

bool LinuxLine::open_pty(std::string& reason) {
  reap(child_);
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    reason = "cannot be opened: no pseudo-terminal: " + error_text(errno);
    return false;
  }
  char slave_name[PATH_MAX];
  int slave = -1;
  if (grantpt(master) == 0 && unlockpt(master) == 0 &&
      ptsname_r(master, slave_name, sizeof slave_name) == 0)
    slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    reason = "cannot be opened: no pseudo-terminal: " + error_text(errno);
    ::close(master);
    return false;
  }
  // The host sees a terminal of the terminal area's size at the start
  // speed. (The master has no settings of its own: speed calls on it reach
  // the host's side, which keeps its usual terminal settings otherwise.)
  tty::set_window(slave, kPtyRows, kPtyCols);
  tty::set_speed(slave, pty_speed_);
  // Everything the host needs is made before fork.
  const std::vector<std::string> env = host_environment(terminfo_->host_terminal(),
                                                        program_environment());
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* const argv[] = {"sh", "-c", spec_.command.c_str(), nullptr};

  pid_t pid = fork();
  if (pid < 0) {
    reason = "cannot be opened: cannot start the program: " + error_text(errno);
    ::close(slave);
    ::close(master);
    return false;
  }
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) ::close(slave);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD, SIGTSTP})
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
    _exit(127);
  }
  ::close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  child_ = pid;
  fd_ = master;
  await_host(master);
  return true;
}

void LinuxLine::await_host(int master) {
  // Until the host has started, its terminal echoes what it is sent: the
  // first packets to a second Tolvar-MS would come straight back, as if
  // they were its answers. So the line is handed over once the host has
  // written something (a shell's prompt) or turned the echo off (a program
  // that takes the line raw), and at most after kHostStartWait.
  constexpr int kStep = 10;
  for (int waited = 0; waited < kHostStartWait && tty::echoes(master); waited += kStep) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, kStep) > 0) return;
  }
}

void LinuxLine::close() {
  if (fd_ < 0) return;
  if (behind_size_ > 0) {
    // What is held goes if there is room for it now.
    std::string reason;
    behind_wait_ = 0;
    flush(reason);
  }
  ahead_size_ = ahead_used_ = 0;
  read_nothing_ = false;
  emptied_at_ = -1;
  if (spec_.kind == LineSpec::Kind::kDevice) tty::restore(fd_, saved_->tty);
  ::close(fd_);
  fd_ = -1;
  release_lock_file(lock_file_);
  lock_file_.clear();
  if (child_ > 0) {
    // Closing the master hangs up the host's terminal; the program goes.
    kill(-child_, SIGHUP);
    reap(child_);
  }
}

uint32_t LinuxLine::speed() {
  if (fd_ < 0) return spec_.kind == LineSpec::Kind::kPty ? pty_speed_ : 0;
  return tty::speed(fd_);
}

bool LinuxLine::set_speed(uint32_t bps, std::string& reason) {
  if (fd_ < 0 && spec_.kind == LineSpec::Kind::kPty) {
    pty_speed_ = bps;
    return true;
  }
  if (fd_ < 0) {
    reason = "is not open";
    return false;
  }
  if (tty::set_speed(fd_, bps)) return true;
  reason = errno == EINVAL ? "cannot run at " + std::to_string(bps) + " baud"
                           : "cannot change its speed: " + error_text(errno);
  return false;
}

SerialLine::Io LinuxLine::lost(int err, std::string& reason) {
  if (spec_.kind == LineSpec::Kind::kPty) {
    reason = "was lost: the host program ended";
  } else {
    reason = err == 0 ? "was lost: the line hung up" : "was lost: " + error_text(err);
  }
  return Io::kLost;
}

SerialLine::Io LinuxLine::write(uint8_t byte, Millis wait, std::string& reason) {
  if (fd_ < 0) {
    reason = "is not open";
    return Io::kLost;
  }
  if (behind_size_ == behind_.size()) {
    Io io = flush(reason);
    if (io != Io::kOk) return io;
  }
  behind_[behind_size_++] = byte;
  behind_wait_ = wait;
  return Io::kOk;
}

SerialLine::Io LinuxLine::write_run(std::span<const uint8_t> bytes, Millis wait,
                                    std::string& reason) {
  if (fd_ < 0) {
    reason = "is not open";
    return Io::kLost;
  }
  if (!bytes.empty()) behind_wait_ = wait;
  return hold_run(behind_, behind_size_, bytes, [&] { return flush(reason); });
}

SerialLine::Io LinuxLine::flush(std::string& reason) {
  emptied_at_ = -1;  // a wait follows: the next read asks the device
  if (behind_size_ == 0) return Io::kOk;
  if (fd_ < 0) {
    behind_size_ = 0;
    reason = "is not open";
    return Io::kLost;
  }
  size_t done = 0;
  Io io = Io::kOk;
  bool waited = false;  // a wait for room ended and no byte has gone since
  while (done < behind_size_) {
    ssize_t n = ::write(fd_, behind_.data() + done, behind_size_ - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      waited = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waited) {
      io = Io::kNotReady;
      break;
    }
    if (n < 0 && errno == EAGAIN) {
      // The transmitter's bounded wait: room for more within the time, or
      // the rest is not sent.
      struct pollfd p {
        fd_, POLLOUT, 0
      };
      const Millis wait = behind_wait_;
      int r = poll(&p, 1, wait > INT_MAX ? INT_MAX : static_cast<int>(wait));
      if (r < 0 && errno == EINTR) continue;
      if (r > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0) {
        io = lost(EIO, reason);
        break;
      }
      waited = true;
      if (r > 0 && (p.revents & POLLOUT) != 0) continue;
      io = Io::kNotReady;
      break;
    }
    io = lost(n < 0 ? errno : 0, reason);
    break;
  }
  behind_size_ = 0;
  return io;
}

size_t LinuxLine::waiting_input() {
  int queued = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
  return ahead_size_ - ahead_used_ + static_cast<size_t>(queued);
}

SerialLine::Io LinuxLine::read(std::span<uint8_t> buf, size_t& got, std::string& reason) {
  got = 0;
  if (fd_ < 0) {
    reason = "is not open";
    return Io::kLost;
  }
  // A read that brings less than it could take has emptied the device for
  // now: what comes after it waits for the next wait.
  bool emptied = false;
  while (got < buf.size()) {
    if (ahead_used_ < ahead_size_) {
      const size_t n = std::min(buf.size() - got, ahead_size_ - ahead_used_);
      std::memcpy(buf.data() + got, ahead_.data() + ahead_used_, n);
      got += n;
      ahead_used_ += n;
      continue;
    }
    ahead_used_ = ahead_size_ = 0;
    if (emptied) break;
    // A look at the line just after a read emptied it, with no wait
    // between (a packet's sender discarding what came before it), finds
    // nothing without asking the device: what came in the moment since is
    // read after the next wait, as if it had come just after the look.
    if (emptied_at_ >= 0 && monotonic_ns() - emptied_at_ < kJustEmptied) return Io::kOk;
    ssize_t n = ::read(fd_, ahead_.data(), ahead_.size());
    if (n > 0) {
      ahead_size_ = static_cast<size_t>(n);
      emptied = ahead_size_ < ahead_.size();
      if (emptied) emptied_at_ = monotonic_ns();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (got > 0) {
      emptied_at_ = monotonic_ns();
      break;  // a loss shows at the next read
    }
    if (n < 0 && errno == EAGAIN) {
      // Nothing to read. When that happens twice in a row, a wait may have
      // said there was: a hang-up or an error that reads do not report
      // would otherwise wake every wait at once. (Once is the common case,
      // a look at the line between two waits, and costs no poll.)
      const bool twice = read_nothing_;
      read_nothing_ = true;
      struct pollfd p {
        fd_, POLLIN, 0
      };
      if (twice && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
          (p.revents & POLLIN) == 0)
        return lost(EIO, reason);
      return Io::kOk;
    }
    return lost(n < 0 ? errno : 0, reason);
  }
  read_nothing_ = false;
  return Io::kOk;
}

bool LinuxLine::send_break(std::string& reason) {
  if (fd_ >= 0 && tty::send_break(fd_)) return true;
  lost(fd_ < 0 ? EBADF : errno, reason);
  return false;
}

bool LinuxLine::set_hardware_flow(bool on, std::string& reason) {
  if (fd_ < 0) {
    reason = "is not open";
    return false;
  }
  // A pseudo-terminal has no modem lines: the setting is all there is.
  if (spec_.kind == LineSpec::Kind::kPty || tty::set_hardware_flow(fd_, on)) return true;
  reason = "cannot use RTS/CTS flow control: " + error_text(errno);
  return false;
}

std::optional<ModemLines> LinuxLine::modem_lines() {
  if (fd_ < 0 || spec_.kind == LineSpec::Kind::kPty) return std::nullopt;
  std::optional<tty::ModemBits> bits = tty::modem_bits(fd_);
  if (!bits) return std::nullopt;
  return ModemLines{bits->dtr, bits->rts, bits->cts, bits->dsr, bits->cd};
}

SerialLine::Io LinuxLine::set_dtr(bool up, std::string& reason) {
  if (fd_ < 0) {
    reason = "is not open";
    return Io::kLost;
  }
  if (spec_.kind != LineSpec::Kind::kPty && tty::set_dtr(fd_, up)) return Io::kOk;
  const int err = spec_.kind == LineSpec::Kind::kPty ? ENOTTY : errno;
  if (err == ENOTTY || err == EINVAL) {
    reason = "has no modem lines";
    return Io::kNotReady;
  }
  return lost(err, reason);
}

}  // namespace tolvar::linux_pc
