// A communication line as the serial port driver sees it: bytes in and out,
// a speed, BREAK. The Linux platform gives device paths and pseudo-terminals
// (pc/linux/linux_line.h); tests give in-memory lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace tolvar {

// The modem lines of a device: the two it drives and the three it reads.
struct ModemLines {
  bool dtr = false;
  bool rts = false;
  bool cts = false;
  bool dsr = false;
  bool cd = false;
};

using Millis = int64_t;  // milliseconds on the monotonic clock

class SerialLine {
 public:
  // What a read or write came to.
  enum class Io {
    kOk,        // done (a read may have found nothing)
    kNotReady,  // a write found no room within its time
    kLost,      // the line is gone (unplugged, hung up, the host program ended)
  };

  virtual ~SerialLine() = default;

  // The line as the user named it ("/dev/ttyUSB0@115200", "pty:sh").
  virtual const std::string& name() const = 0;
  virtual bool is_open() const = 0;
  // Opens the line, raw, 8 data bits, no parity, 1 stop bit, and takes it
  // for exclusive use. On failure `reason` says why, worded to follow the
  // line's name: "cannot be opened: No such file or directory",
  // "is in use by process 1234 (tolvar-ms)".
  virtual bool open(std::string& reason) = 0;
  // Gives the line back as it was found. Nothing when it is not open.
  virtual void close() = 0;

  // The speed in bits per second (134 stands for 134.5); 0 when unknown.
  virtual uint32_t speed() = 0;
  virtual bool set_speed(uint32_t bps, std::string& reason) = 0;

  // Writes one byte, waiting up to `wait` for room to write it. A line may
  // hold written bytes back until flush() (a device line sends a packet's
  // bytes in one write, a network line in one segment, rather than one
  // each).
  virtual Io write(uint8_t byte, Millis wait, std::string& reason) = 0;
  // write() of each byte in turn, stopping at the first that is not kOk
  // (and saying why). Lines that hold bytes back take the run in pieces.
  virtual Io write_run(std::span<const uint8_t> bytes, Millis wait, std::string& reason) {
    for (uint8_t byte : bytes) {
      const Io io = write(byte, wait, reason);
      if (io != Io::kOk) return io;
    }
    return Io::kOk;
  }
  // Sends what write() held back; the platform's waits call it first.
  virtual Io flush(std::string& reason) {
    (void)reason;
    return Io::kOk;
  }
  // Takes what the line has received, up to buf.size() bytes, without
  // waiting; `got` is how many.
  virtual Io read(std::span<uint8_t> buf, size_t& got, std::string& reason) = 0;
  // Holds the line in the BREAK state for about a quarter of a second.
  virtual bool send_break(std::string& reason) = 0;

  // RTS/CTS flow control by the device's driver: the line sends only while
  // CTS is up, and lowers RTS when it has no room. Lines without modem
  // lines take it as a setting. False (with `reason`) when refused.
  virtual bool set_hardware_flow(bool on, std::string& reason) {
    (void)on;
    (void)reason;
    return true;
  }
  // The modem lines as they are now; nothing on a line that has none (a
  // pseudo-terminal, a network line) or is not open.
  virtual std::optional<ModemLines> modem_lines() { return std::nullopt; }
  // DTR up or down: kNotReady (with `reason`) when the line has no DTR,
  // kLost when it is gone.
  virtual Io set_dtr(bool up, std::string& reason) {
    (void)up;
    reason = "has no modem lines";
    return Io::kNotReady;
  }

  // The descriptor the platform's wait polls for received bytes (and, while
  // an open is pending, for its progress); -1 when there is none to poll
  // (in-memory lines).
  virtual int wait_handle() const { return -1; }

  // Opening a network line takes time: a connection being made, or one
  // waited for. open() then starts it and returns false with `reason`
  // empty; open_pending() says what wait_handle() turns when it has moved on
  // (readable: a partner came; writable: the connection is made or
  // refused). The next open() finishes it without waiting, returns false
  // with `reason` empty again while it is still pending, or says why it
  // cannot be had. close() gives up a pending open.
  enum class Pending { kNone, kReadable, kWritable };
  virtual Pending open_pending() const { return Pending::kNone; }
  // A line that was lost can be had again by opening it: a device plugged
  // in again, a network line's next partner. Not a pty: host (it would be
  // started again) nor standard input and output.
  virtual bool may_return() const { return false; }
  // Who is at the other end, for the server's log ("127.0.0.1:40312");
  // empty when the line cannot tell.
  virtual std::string partner() const { return {}; }
  // The speed is a setting only (a network line, a pipe): speed() and
  // set_speed() work without opening the line, and change nothing on it.
  virtual bool speed_is_setting() const { return false; }
  // Bytes already taken from the device and held for the next read, which
  // a poll of wait_handle() does not see.
  virtual bool holds_input() const { return false; }
  // Bytes received and not read yet: those the device has, and those held
  // for the next read. 0 when the line cannot tell.
  virtual size_t waiting_input() { return 0; }
  // Whether characters arrive at the line's speed, so that a wait may go by
  // it: a device, not the master of a pseudo-terminal (its host writes as
  // fast as it likes, whatever speed the line says).
  virtual bool keeps_speed() const { return false; }
};

// The receive side of the serial port driver, as the platform's waits see
// it: every wait of the program services it.
class LineService {
 public:
  virtual ~LineService() = default;
  // Whether bytes are wanted from the line now (the receive handler is in
  // place, the line is open and the ring has room).
  virtual bool wants_input() const = 0;
  // The descriptor to poll while input is wanted; -1 for none.
  virtual int wait_handle() const = 0;
  // Takes what the line has received now through the receive handler;
  // true when any byte arrived or the line was lost.
  virtual bool service() = 0;
  // Whether the wait also ends when wait_handle() can be written to (a
  // network connection being made).
  virtual bool wants_room() const { return false; }
  // Before every poll of a wait: what was written goes out.
  virtual void before_wait() {}
  // Input is wanted and can be had without waiting (held by the line).
  virtual bool ready() const { return false; }
  // How long the wait may leave the line alone, in microseconds: the time
  // the characters a reader still waits for need to arrive at the line's
  // speed, less those that are there already. 0: look at the line now.
  virtual int64_t quiet_time() { return 0; }
};

// A run copied into what a line holds back (`held` of `hold` in use),
// piece by piece as the hold fills; `drain` sends what it holds and says
// how that went, and the copy stops at the first answer that is not kOk.
template <size_t N, typename Drain>
SerialLine::Io hold_run(std::array<uint8_t, N>& hold, size_t& held, std::span<const uint8_t> bytes,
                        Drain drain) {
  while (!bytes.empty()) {
    if (held == N) {
      const SerialLine::Io io = drain();
      if (io != SerialLine::Io::kOk) return io;
    }
    const size_t n = std::min(bytes.size(), N - held);
    std::memcpy(hold.data() + held, bytes.data(), n);
    held += n;
    bytes = bytes.subspan(n);
  }
  return SerialLine::Io::kOk;
}

}  // namespace tolvar
