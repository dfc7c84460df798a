// The termios settings of a line, through the kernel's termios2 calls so
// that any speed (2000 baud, 115200, ...) can be set. Kept apart from
// <termios.h>, whose structures clash with the kernel's.
#pragma once

#include <cstdint>
#include <optional>

namespace tolvar::linux_pc::tty {

// A device's settings as they were, to put back at close.
struct Saved {
  alignas(8) unsigned char bytes[64];
  bool valid = false;
};

// Each returns false with errno set when the device refuses.
bool save(int fd, Saved& saved);
void restore(int fd, const Saved& saved);
// Raw, 8 data bits, no parity, 1 stop bit, receiver on, modem lines
// ignored (CLOCAL), no flow control of the kernel's own; `bps` 0 keeps the
// speed.
bool make_raw(int fd, uint32_t bps);
// The output speed; 0 when it cannot be read.
uint32_t speed(int fd);
// Sets both speeds and reads them back; false (errno EINVAL) when the
// device took another speed.
bool set_speed(int fd, uint32_t bps);
bool send_break(int fd);
// DTR and RTS on; devices without modem lines (ptys) are left alone.
void raise_modem_lines(int fd);
// RTS/CTS flow control of the kernel's driver on or off.
bool set_hardware_flow(int fd, bool on);
// The modem lines as the device reports them; nothing for a device
// without them (a pseudo-terminal).
struct ModemBits {
  bool dtr, rts, cts, dsr, cd;
};
std::optional<ModemBits> modem_bits(int fd);
bool set_dtr(int fd, bool on);
// Whether two descriptors are one file (for character devices: one
// device).
bool same_file(int a, int b);
bool set_window(int fd, int rows, int cols);
// Whether the terminal echoes what it is sent (on a pty master: the
// host's side).
bool echoes(int fd);

}  // namespace tolvar::linux_pc::tty
