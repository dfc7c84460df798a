// Where command characters come from before the keyboard: the take stack
// of command files, macros and the program's command line.
#pragma once

#include <cstdint>

namespace tolvar {

class CommandSource {
 public:
  virtual ~CommandSource() = default;
  // Whether a source is active; its characters are read before the keyboard.
  virtual bool active() const = 0;
  // The next character of the active source. A source that ends gives a
  // CR and becomes inactive.
  virtual uint8_t next_char() = 0;
  // Ctrl-C or SIGINT came while a source was active: its commands are to be
  // abandoned when the next line is read.
  virtual void interrupt() {}
  virtual bool interrupted() const { return false; }
  // Closes and removes every source.
  virtual void abandon() {}
};

// No command files: the keyboard alone.
class NoCommandSource : public CommandSource {
 public:
  bool active() const override { return false; }
  uint8_t next_char() override { return '\r'; }
};

}  // namespace tolvar
