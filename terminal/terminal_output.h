// Where the display path's characters go besides the emulator: the line,
// the bell, the session log, the printer, and DOS display output (the
// console text, which a plain console prints as clean lines).
#pragma once

#include <cstdint>

#include "pc/console.h"
#include "pc/serial_port.h"
#include "terminal/heath19.h"
#include "terminal/heath19_parser.h"
#include "terminal/session_log.h"

namespace tolvar {

class TerminalOutput : public TerminalHooks {
 public:
  TerminalOutput(SerialPort& port, Console& console, FileSystem& files)
      : port_(port), console_(console), log_(files), printer_(files) {}

  void port_output(uint8_t c) override { port_.port_output(c); }
  void bell(uint16_t) override { console_.bell(); }
  void log_char(uint8_t c) override { log_.put(c); }
  void printer_char(uint8_t c) override { printer_.put(c); }
  void dos_display(uint8_t c) override;

  SessionLog& log() { return log_; }
  PrinterEcho& printer() { return printer_; }

 private:
  SerialPort& port_;
  Console& console_;
  SessionLog log_;
  PrinterEcho printer_;
  // A plain console's copy keeps text and line ends only: escape sequences
  // are parsed and dropped, so a pipe gets clean text.
  Heath19Parser plain_parser_;
};

}  // namespace tolvar
