/*
 * Counts the programs' opens and closes of two device files through one inotify descriptor.
 * start() must succeed before on_readable() is of use; that call drains the waiting events into
 * the counts for each side and reports the sides whose count fell to 0.
 */
#include "tools/line_relay/client_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace line_relay {

ClientWatch::~ClientWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool ClientWatch::start(const std::string& a, const std::string& b, std::string& reason) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    reason = std::string("cannot watch the pseudo-terminals: ") + std::strerror(errno);
    return false;
  }
  const std::string* names[2] = {&a, &b};
  for (int side = 0; side < 2; ++side) {
    watch_[side] = inotify_add_watch(fd_, names[side]->c_str(), IN_OPEN | IN_CLOSE);
    if (watch_[side] < 0) {
      reason = "cannot watch " + *names[side] + ": " + std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
  }
  return true;
}

unsigned ClientWatch::on_readable() {
  unsigned closed = 0;
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
      struct inotify_event ev;
      std::memcpy(&ev, buf + at, sizeof ev);
      at += static_cast<ssize_t>(sizeof ev + ev.len);
      if (ev.mask & IN_Q_OVERFLOW) lost_ = true;
      for (int side = 0; side < 2; ++side) {
        if (ev.wd != watch_[side]) continue;
        if (ev.mask & IN_OPEN) {
          ++opens_[side];
          ever_opened_[side] = true;
        }
        // A close without a counted open is ignored, so no count goes below 0. The bit stays set
        // even if a later event in the same call opens the side again; open_count() tells the
        // state now.
        if ((ev.mask & IN_CLOSE) && opens_[side] > 0 && --opens_[side] == 0) closed |= 1u << side;
      }
    }
  }
  return closed;
}

}  // namespace line_relay
