#include "pc/linux/stdio_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "pc/linux/tty_settings.h"

namespace tolvar::linux_pc {

struct StdioLine::Saved {
  tty::Saved in;
  tty::Saved out;
};

namespace {

bool same_file(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether `fd` can be read (or written) now, or has hung up.
bool ready(int fd, short events, int timeout) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// A descriptor of our own, non-blocking, on the terminal `fd` writes to,
// or -1. Not for the master of a pseudo-terminal: its name opens a new one.
int open_own_output(int fd) {
  int pty_number = 0;
  if (ioctl(fd, TIOCGPTN, &pty_number) == 0) return -1;
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  int own = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat a, b;
  if (fstat(fd, &a) != 0 || fstat(own, &b) != 0 || !S_ISCHR(b.st_mode) || a.st_rdev != b.st_rdev) {
    ::close(own);
    return -1;
  }
  return own;
}

}  // namespace

StdioLine::StdioLine(int in_fd, int out_fd)
    : in_(in_fd),
      out_(out_fd),
      in_is_tty_(isatty(in_fd) == 1),
      out_is_other_tty_(isatty(out_fd) == 1 && !(in_is_tty_ && same_file(in_fd, out_fd))),
      saved_(std::make_unique<Saved>()) {}

StdioLine::~StdioLine() {
  close();
}

bool StdioLine::open(std::string& reason) {
  if (open_) return true;
  saved_->in.valid = saved_->out.valid = false;
  if (in_is_tty_ && (!tty::save(in_, saved_->in) || !tty::make_raw(in_, 0))) {
    reason = "cannot be set up: " + std::string(std::strerror(errno));
    tty::restore(in_, saved_->in);
    return false;
  }
  // A terminal on output only would turn LF into CR LF and so on: raw too.
  if (out_is_other_tty_ && (!tty::save(out_, saved_->out) || !tty::make_raw(out_, 0))) {
    reason = "cannot be set up: " + std::string(std::strerror(errno));
    tty::restore(out_, saved_->out);
    tty::restore(in_, saved_->in);
    return false;
  }
  output_ = Output::kByteAtATime;
  struct stat st;
  if (isatty(out_) == 1) {
    own_out_ = open_own_output(out_);
    if (own_out_ >= 0) output_ = Output::kOwnDescriptor;
  } else if (fstat(out_, &st) == 0) {
    if (S_ISSOCK(st.st_mode))
      output_ = Output::kSocket;
    else if (S_ISFIFO(st.st_mode))
      output_ = Output::kPipe;
    else if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))
      output_ = Output::kAnyLength;  // a file, /dev/null: no waiting on a reader
  }
  held_size_ = 0;
  open_ = true;
  return true;
}

void StdioLine::close() {
  if (!open_) return;
  if (held_size_ > 0) {
    // What is held goes if there is room for it now.
    std::string reason;
    held_wait_ = 0;
    flush(reason);
  }
  open_ = false;
  if (own_out_ >= 0) ::close(own_out_);
  own_out_ = -1;
  tty::restore(out_, saved_->out);
  tty::restore(in_, saved_->in);
}

uint32_t StdioLine::speed() {
  if (in_is_tty_) return tty::speed(in_);
  return speed_;
}

bool StdioLine::set_speed(uint32_t bps, std::string& reason) {
  if (!in_is_tty_) {
    speed_ = bps;
    return true;
  }
  if (tty::set_speed(in_, bps)) return true;
  reason = errno == EINVAL ? "cannot run at " + std::to_string(bps) + " baud"
                           : "cannot change its speed: " + std::string(std::strerror(errno));
  return false;
}

SerialLine::Io StdioLine::write(uint8_t byte, Millis wait, std::string& reason) {
  if (!open_) {
    reason = "is not open";
    return Io::kLost;
  }
  if (held_size_ == held_.size()) {
    Io io = flush(reason);
    if (io != Io::kOk) return io;
  }
  held_[held_size_++] = byte;
  held_wait_ = wait;
  return Io::kOk;
}

ssize_t StdioLine::put(const uint8_t* data, size_t size) {
  switch (output_) {
    case Output::kOwnDescriptor:
      return ::write(own_out_, data, size);
    case Output::kSocket:
      return ::send(out_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Output::kPipe:
      // Room for one PIPE_BUF write once poll says a pipe is not full.
      return ::write(out_, data, size < PIPE_BUF ? size : PIPE_BUF);
    case Output::kAnyLength:
      return ::write(out_, data, size);
    case Output::kByteAtATime:
      break;
  }
  return ::write(out_, data, 1);
}

SerialLine::Io StdioLine::flush(std::string& reason) {
  if (held_size_ == 0) return Io::kOk;
  if (!open_) {
    held_size_ = 0;
    reason = "is not open";
    return Io::kLost;
  }
  const int wait = held_wait_ < 0         ? 0
                   : held_wait_ > INT_MAX ? INT_MAX
                                          : static_cast<int>(held_wait_);
  const int polled = output_ == Output::kOwnDescriptor ? own_out_ : out_;
  size_t done = 0;
  Io io = Io::kOk;
  bool stalled = false;  // a write found no room although poll said there was
  while (done < held_size_) {
    // The transmitter's bounded wait: room within the time, or the rest is
    // not sent.
    if (!ready(polled, POLLOUT, wait)) {
      io = Io::kNotReady;
      break;
    }
    ssize_t n = put(held_.data() + done, held_size_ - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      stalled = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && !stalled) {
      stalled = true;
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      io = Io::kNotReady;
      break;
    }
    reason = n < 0 && errno != EPIPE ? "was lost: " + std::string(std::strerror(errno))
                                     : "was lost: its output was closed";
    io = Io::kLost;
    break;
  }
  held_size_ = 0;
  return io;
}

SerialLine::Io StdioLine::read(std::span<uint8_t> buf, size_t& got, std::string& reason) {
  got = 0;
  if (!open_) {
    reason = "is not open";
    return Io::kLost;
  }
  // One read per time poll says there is something, so that a descriptor
  // that blocks never holds the program.
  while (got < buf.size() && ready(in_, POLLIN, 0)) {
    ssize_t n = ::read(in_, buf.data() + got, buf.size() - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (got > 0) break;  // the end shows at the next read
    reason = n < 0 ? "was lost: " + std::string(std::strerror(errno)) : "was lost: its input ended";
    return Io::kLost;
  }
  return Io::kOk;
}

bool StdioLine::send_break(std::string& reason) {
  if (!in_is_tty_) return true;  // a pipe has no BREAK: nothing happens
  if (tty::send_break(in_)) return true;
  reason = "was lost: " + std::string(std::strerror(errno));
  return false;
}

}  // namespace tolvar::linux_pc
