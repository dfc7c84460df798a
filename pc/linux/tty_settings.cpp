/*
 * Changes a line's settings by reading the kernel's termios2, editing the fields concerned and
 * writing the whole back, so that other settings survive. Nothing is kept between calls: the
 * caller holds the earlier settings in a Saved, filled by save() before make_raw() and handed to
 * restore() afterwards. Modem lines, BREAK and window size go through ioctls of their own.
 */
#include "pc/linux/tty_settings.h"

#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstring>

namespace tolvar::linux_pc::tty {

// Saved holds the structure as plain bytes, which keeps the kernel's header out of tty_settings.h.
static_assert(sizeof(struct termios2) <= sizeof(Saved::bytes));

namespace {

bool get(int fd, struct termios2& t) {
  return ioctl(fd, TCGETS2, &t) == 0;
}
bool put(int fd, const struct termios2& t) {
  return ioctl(fd, TCSETS2, &t) == 0;
}

// The classic speed codes: a speed that has one is set with it, so that
// programs using the older calls (stty) see it too.
struct SpeedCode {
  uint32_t bps;
  unsigned code;
};
constexpr SpeedCode kCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Both directions get the same speed. 9600 has a code and is set with B9600; 2000 has none, so
// BOTHER tells the kernel to take the number from c_ispeed and c_ospeed. The input code sits
// IBSHIFT bits above the output code.
void put_speed(struct termios2& t, uint32_t bps) {
  unsigned code = BOTHER;
  for (const SpeedCode& c : kCodes)
    if (c.bps == bps) code = c.code;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= code | (code << IBSHIFT);
  t.c_ispeed = bps;
  t.c_ospeed = bps;
}

}  // namespace

bool save(int fd, Saved& saved) {
  struct termios2 t;
  if (!get(fd, t)) return false;
  std::memcpy(saved.bytes, &t, sizeof t);
  saved.valid = true;
  return true;
}

void restore(int fd, const Saved& saved) {
  // Lets a caller restore without knowing whether save() succeeded, as StdioLine does when an open
  // fails.
  if (!saved.valid) return;
  struct termios2 t;
  std::memcpy(&t, saved.bytes, sizeof t);
  put(fd, t);
}

bool make_raw(int fd, uint32_t bps) {
  struct termios2 t;
  if (!get(fd, t)) return false;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                 INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  // Without ISIG a received Ctrl-C is a data byte and raises no signal.
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE);
  // CSIZE is a field of several bits, so it is cleared before CS8 goes in. CRTSCTS is cleared too,
  // so set_hardware_flow() has to come after make_raw().
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // A blocking read returns as soon as one byte is there, with no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (bps != 0) put_speed(t, bps);
  if (!put(fd, t)) return false;
  // A driver may accept the call yet choose another speed, so it is read back. The device is
  // already raw by then: after a failure the caller still has to restore().
  if (bps != 0 && speed(fd) != bps) {
    errno = EINVAL;
    return false;
  }
  return true;
}

uint32_t speed(int fd) {
  struct termios2 t;
  if (!get(fd, t)) return 0;
  return t.c_ospeed;
}

bool set_speed(int fd, uint32_t bps) {
  struct termios2 t;
  if (!get(fd, t)) return false;
  put_speed(t, bps);
  if (!put(fd, t)) return false;
  if (speed(fd) != bps) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool send_break(int fd) {
  // What tcsendbreak(fd, 0) does: BREAK for a quarter to half a second.
  return ioctl(fd, TCSBRK, 0) == 0;
}

void raise_modem_lines(int fd) {
  int bits = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &bits);
}

bool set_hardware_flow(int fd, bool on) {
  struct termios2 t;
  if (!get(fd, t)) return false;
  if (on) {
    t.c_cflag |= CRTSCTS;
  } else {
    t.c_cflag &= ~CRTSCTS;
  }
  return put(fd, t);
}

std::optional<ModemBits> modem_bits(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
  return ModemBits{(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0, (bits & TIOCM_CTS) != 0,
                   (bits & TIOCM_DSR) != 0, (bits & TIOCM_CD) != 0};
}

bool set_dtr(int fd, bool on) {
  // TIOCMBIS and TIOCMBIC touch just the bits given, so RTS keeps its state.
  int bits = TIOCM_DTR;
  return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool echoes(int fd) {
  struct termios2 t;
  return get(fd, t) && (t.c_lflag & ECHO) != 0;
}

bool set_window(int fd, int rows, int cols) {
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  return ioctl(fd, TIOCSWINSZ, &ws) == 0;
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Two device nodes with different inodes can name one terminal, so character devices are
  // compared by device number.
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tolvar::linux_pc::tty
