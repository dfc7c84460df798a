/*
 * Creates a pseudo-terminal pair and puts its slave side in raw mode. open() stores the baud and
 * both descriptors before it calls make_raw(), which needs them, so make_raw() may be called again
 * later but not before open() has succeeded. When a step of open() fails, descriptors made so far
 * stay in the members and the destructor closes them.
 */
#include "tools/line_relay/pty_end.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace line_relay {
namespace {

speed_t speed_code(uint32_t baud) {
  switch (baud) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      // B0 stands for "no matching code": make_raw() then leaves the slave's speed alone, as for 0
      // or 31250. Setting B0 itself would mean hanging up the line.
      return B0;
  }
}

}  // namespace

PtyEnd::~PtyEnd() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool PtyEnd::open(uint32_t baud, std::string& reason) {
  baud_ = baud;
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) {
    reason = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char name[PATH_MAX];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    reason = std::string("cannot unlock the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  name_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) {
    reason = "cannot open " + name_ + ": " + std::strerror(errno);
    return false;
  }
  if (!make_raw()) {
    reason = "cannot set up " + name_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool PtyEnd::make_raw() {
  struct termios t;
  if (tcgetattr(slave_, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // With these two a blocking read returns as soon as one byte is there, and no timer runs.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (speed_t code = speed_code(baud_); code != B0) cfsetspeed(&t, code);
  return tcsetattr(slave_, TCSANOW, &t) == 0;
}

}  // namespace line_relay
