// Turning input bytes into key presses, for a script on stdin and for a raw terminal.
#pragma once

#include <cstdint>
#include <optional>

#include "printer_setup/menu.h"

namespace quentaro {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits for the next byte; nullopt once the input has ended.
  virtual std::optional<std::uint8_t> read() = 0;
  // The next byte if it arrives at once (the rest of a key's escape sequence), else nullopt.
  virtual std::optional<std::uint8_t> read_follow() = 0;
};

// Bytes from a script: each byte is a key, a newline is the Enter key (CR), and 00h followed by
// a byte is a key without a character with that byte as its scan code, as the PC sends it.
class ScriptKeys : public KeyInput {
 public:
  explicit ScriptKeys(ByteSource& in) : in_(in) {}
  std::optional<Key> read_key() override;

 private:
  ByteSource& in_;
};

// Bytes from a terminal in raw mode. The escape sequences of function and cursor keys become one
// key without a character each, carrying the PC scan code of that key (0 when it has none); an
// ESC with nothing right behind it is the Esc key. NUL (Ctrl-@) is the PC's 00h 03h.
class TerminalKeys : public KeyInput {
 public:
  explicit TerminalKeys(ByteSource& in) : in_(in) {}
  std::optional<Key> read_key() override;

 private:
  std::optional<std::uint8_t> next();
  Key escape_sequence();
  Key control_sequence();

  ByteSource& in_;
  std::optional<std::uint8_t> pending_;  // a byte read ahead that starts the next key
};

}  // namespace quentaro
