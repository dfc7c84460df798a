// QUENTARO's menu: asks for a print pitch and a line spacing, confirms them and sends the
// printer's control characters. The logic sees only the three interfaces below, so it runs the
// same against a real terminal, a pipe or a test script.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quentaro {

// One key press. A key without a character (a function or cursor key) arrives on the PC as two
// characters, 00h and its scan code; such a key is `extended` and `code` holds the scan code.
struct Key {
  std::uint8_t code = 0;
  bool extended = false;
  bool operator==(const Key&) const = default;
};

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // The next key; nullopt once the input has ended.
  virtual std::optional<Key> read_key() = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // Console text; '\n' stands for a line end, which the screen writes as its own line end.
  virtual void write(std::string_view text) = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  virtual bool open() = 0;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Ends the output; false when the printer reports that it did not take everything.
  virtual bool close() = 0;
};

enum class Outcome {
  kExited,         // menu choice 5
  kEndOfInput,     // the keys ran out before the settings were sent
  kSent,           // the control characters reached the printer
  kPrinterFailed,  // the printer could not be opened or did not take the characters
};

// The control characters for a pitch ('1'..'4') and a spacing ('A', 'a', 'B' or 'b'): the
// pitch's bytes first, then the spacing's. Empty for anything else.
std::vector<std::uint8_t> control_bytes(char pitch, char spacing);

// Runs the program from its opening text to its end. The program's exit code is 0 whatever the
// outcome.
Outcome run_menu(KeyInput& keys, Screen& screen, Printer& printer);

}  // namespace quentaro
