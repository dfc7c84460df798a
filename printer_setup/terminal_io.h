// Standard input and output as QUENTARO's keyboard and screen.
#pragma once

#include <termios.h>

#include "printer_setup/keys.h"
#include "printer_setup/menu.h"

namespace quentaro {

// The bytes of a file descriptor, read one at a time so that nothing past the last key used is
// taken from the input.
class FdBytes : public ByteSource {
 public:
  FdBytes(int fd, int follow_ms) : fd_(fd), follow_ms_(follow_ms) {}
  std::optional<std::uint8_t> read() override;
  std::optional<std::uint8_t> read_follow() override;

 private:
  int fd_;
  int follow_ms_;
  bool ended_ = false;
};

// Console text to a file descriptor, each line end as CR LF on a terminal or as a newline in a
// log or pipe.
class FdScreen : public Screen {
 public:
  FdScreen(int fd, bool crlf) : fd_(fd), crlf_(crlf) {}
  void write(std::string_view text) override;

 private:
  int fd_;
  bool crlf_;
};

// Puts a terminal into raw mode (keys one at a time, no echo, Enter as CR, output as written;
// Ctrl-C, Ctrl-\ and Ctrl-Z keep their signals) and gives back its settings when destroyed and
// before the program is ended or stopped by a signal. Does nothing when `fd` is not a terminal. One
// at a time.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool active() const { return active_; }

 private:
  void restore();

  bool active_ = false;
};

}  // namespace quentaro
