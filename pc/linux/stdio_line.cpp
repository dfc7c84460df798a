#include "pc/linux/stdio_line.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "pc/linux/tty_settings.h"

namespace tolvar::linux_pc {

struct StdioLine::Saved {
  tty::Saved in;
  tty::Saved out;
};

namespace {

// Whether `fd` can be read (or written) now, or has hung up.
bool ready(int fd, short events, int timeout) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool is_socket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// What one write() can give `fd` without blocking once poll says it has
// room (its flags are the starting program's: it may well block).
size_t output_piece(int fd, size_t most) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 1;
  if (S_ISFIFO(st.st_mode)) return PIPE_BUF;  // a free page: PIPE_BUF at least
  // A terminal says it has room only while fewer than 256 characters wait
  // to go out.
  if (isatty(fd) == 1) return 256;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return most;
  if (S_ISSOCK(st.st_mode)) return most;  // sent without waiting
  return 1;                               // another device: one at a time, as poll allows
}

}  // namespace

StdioLine::StdioLine(int in_fd, int out_fd)
    : in_(in_fd),
      out_(out_fd),
      in_is_tty_(isatty(in_fd) == 1),
      out_is_other_tty_(isatty(out_fd) == 1 && !(in_is_tty_ && tty::same_file(in_fd, out_fd))),
      out_is_socket_(is_socket(out_fd)),
      out_piece_(output_piece(out_fd, kWriteAhead)),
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
  open_ = true;
  return true;
}

void StdioLine::close() {
  if (!open_) return;
  if (behind_size_ > 0) {
    // What is held goes if the output takes it within its wait.
    std::string reason;
    flush(reason);
    behind_size_ = 0;
  }
  open_ = false;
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
  if (behind_size_ == behind_.size()) {
    Io io = flush(reason);
    if (io != Io::kOk) return io;
    // Still full: a signal stopped the output, which goes on at the next
    // flush; this byte waits until then.
    if (behind_size_ == behind_.size()) return Io::kNotReady;
  }
  behind_[behind_size_++] = byte;
  behind_wait_ = wait;
  return Io::kOk;
}

SerialLine::Io StdioLine::write_run(std::span<const uint8_t> bytes, Millis wait,
                                    std::string& reason) {
  if (!open_) {
    reason = "is not open";
    return Io::kLost;
  }
  if (!bytes.empty()) behind_wait_ = wait;
  return hold_run(behind_, behind_size_, bytes, [&] {
    const Io io = flush(reason);
    // Still full: a signal stopped the output, as write() says.
    return io == Io::kOk && behind_size_ == behind_.size() ? Io::kNotReady : io;
  });
}

SerialLine::Io StdioLine::lost_output(int err, std::string& reason) {
  behind_size_ = 0;
  reason = err != 0 && err != EPIPE ? "was lost: " + std::string(std::strerror(err))
                                    : "was lost: its output was closed";
  return Io::kLost;
}

SerialLine::Io StdioLine::flush(std::string& reason) {
  if (behind_size_ == 0) return Io::kOk;
  if (!open_) {
    behind_size_ = 0;
    reason = "is not open";
    return Io::kLost;
  }
  size_t done = 0;
  size_t most = out_piece_;
  Io io = Io::kOk;
  while (done < behind_size_) {
    // The transmitter's bounded wait: room for more within the time, or the
    // rest is not sent.
    const Millis wait = behind_wait_;
    if (!ready(out_, POLLOUT, wait > INT_MAX ? INT_MAX : static_cast<int>(wait))) {
      io = Io::kNotReady;
      break;
    }
    const size_t piece = std::min(behind_size_ - done, most);
    ssize_t n = out_is_socket_
                    ? ::send(out_, behind_.data() + done, piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                    : ::write(out_, behind_.data() + done, piece);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      // Room for less than the piece (an output left non-blocking by the
      // starting program): one character at a time, which room always
      // takes; a character it still refuses is a transmitter not ready.
      if (most == 1) {
        io = Io::kNotReady;
        break;
      }
      most = 1;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      // A signal: the caller's wait looks at it; the rest stays held for the
      // next flush.
      std::memmove(behind_.data(), behind_.data() + done, behind_size_ - done);
      behind_size_ -= done;
      return Io::kOk;
    }
    return lost_output(n < 0 ? errno : 0, reason);
  }
  behind_size_ = 0;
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
