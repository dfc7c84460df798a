// The display path of CONNECT: every character the terminal shows, from the
// line or echoed locally, goes in order to the session log, the printer
// echo, and then to the Heath-19 emulator or, with emulation off, to a text
// sink (the console's text). Which of the last two is chosen once, when a
// terminal loop starts. Runs are taken whole: the log and the printer get
// each run in one piece, with what the emulator feeds back into the path
// (a TAB's spaces, DEBUG's ^X, a reshown character, an echoed reply) in its
// place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/console.h"
#include "pc/serial_port.h"
#include "terminal/heath19.h"
#include "terminal/heath19_parser.h"
#include "terminal/session_log.h"

namespace tolvar {

// Where the host's text goes when the emulator does not show it.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void show(std::string_view text) = 0;
};

// DOS display output: console text. A plain console's copy keeps text and
// line ends only: escape sequences are parsed and dropped, so a pipe gets
// clean text.
class ConsoleTextSink : public TextSink {
 public:
  explicit ConsoleTextSink(Console& console) : console_(console) {}
  void show(std::string_view text) override;

 private:
  void show_plain(uint8_t c);

  Console& console_;
  Heath19Parser plain_parser_;
};

// The user's own terminal: the host's bytes as they are (colours, cursor
// movement, UTF-8), for a console that can take them.
class PassThroughSink : public TextSink {
 public:
  explicit PassThroughSink(Console& console) : console_(console) {}
  void show(std::string_view text) override { console_.pass_through(text); }

 private:
  Console& console_;
};

class DisplayPath : public TerminalHooks {
 public:
  DisplayPath(SerialPort& port, Console& console, FileSystem& files)
      : port_(port), console_(console), log_(files), printer_(files), console_text_(console) {}
  DisplayPath(const DisplayPath&) = delete;
  DisplayPath& operator=(const DisplayPath&) = delete;

  // A terminal loop starts: the emulator shows the text, or (emulator null)
  // the sink does, the console's text when none is given; typed characters
  // are shown too under local echo.
  void start(Heath19* emulator, TextSink* sink, bool local_echo);

  // A run of characters for the screen (from the line, bit 7 cleared).
  void show(std::string_view text);
  void show(uint8_t c) { show(std::string_view(reinterpret_cast<const char*>(&c), 1)); }
  // A typed character: shown first under local echo, then sent.
  void send_typed(uint8_t c);

  // The emulator's hooks: its reply goes out as typed characters do.
  void reply(uint8_t c) override { send_typed(c); }
  void bell(uint16_t) override { console_.bell(); }

  SessionLog& log() { return log_; }
  PrinterEcho& printer() { return printer_; }

 private:
  SerialPort& port_;
  Console& console_;
  SessionLog log_;
  PrinterEcho printer_;
  ConsoleTextSink console_text_;
  Heath19* emulator_ = nullptr;
  TextSink* sink_ = &console_text_;
  bool local_echo_ = false;
  // What the log and the printer get of the run being shown, and how deep
  // in show() the path is (an echoed reply comes while a run is shown).
  std::string copy_;
  int depth_ = 0;
};

}  // namespace tolvar
