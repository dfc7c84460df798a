#include "terminal/connect.h"

#include <array>
#include <string_view>

#include "pc/video.h"
#include "settings/status_text.h"
#include "terminal/mode_line.h"

namespace tolvar {

namespace {

std::string banner_escape_text(uint8_t escape) {
  if (escape < 0x20) return std::string("Control-") + static_cast<char>(escape + 0x40);
  return std::string(1, static_cast<char>(escape));
}

}  // namespace

TerminalCommands::TerminalCommands(Comnd& comnd, Platform& platform, Settings& settings,
                                   SerialPort& port, const KeyDefinitions& keys, Heath19& emulator,
                                   SavedScreen& saved, DisplayPath& path,
                                   const uint8_t& interrupt_flag)
    : comnd_(comnd),
      platform_(platform),
      settings_(settings),
      port_(port),
      keys_(keys),
      emulator_(emulator),
      saved_(saved),
      path_(path),
      interrupt_(interrupt_flag) {}

bool TerminalCommands::connect_command() {
  if (!comnd_.confirm()) return false;
  // The receive handler stays in place through the escape commands.
  PortGuard line(port_);
  if (!line) return true;  // the line's message is shown, and nothing else
  show("\r\n\r\n[Connecting to host, type ");
  show(banner_escape_text(settings_.escape));
  show(" C to return to PC]\r\n\r\n\r\n");
  fill_params();
  path_.log().begin_connect();
  pending_scan_.reset();
  printer_key_due_ = false;
  screen().set_last_row_apart(true);
  run_connection();
  screen().set_last_row_apart(false);
  // What the prompt writes from here on is in normal video, whatever
  // attribute the host left in the cells.
  Screen& s = screen();
  for (int r = s.cursor_row(); r < Screen::kRows; ++r) {
    for (int c = r == s.cursor_row() ? s.cursor_col() : 0; c < Screen::kCols; ++c) {
      Cell cell = s.cell(r, c);
      cell.attr = kAttrNormal;
      s.put(r, c, cell);
    }
  }
  return true;
}

void TerminalCommands::run_connection() {
  for (;;) {
    if (terminal_loop() != LoopEnd::kEscape) return;
    Next next;
    do {
      std::optional<uint8_t> c = read_command_char();
      if (!c) return;
      next = escape_command(*c);
      // A key without a character gave two command characters; the
      // second is handled at once, not at the next escape.
      if (next == Next::kResume && pending_scan_) next = Next::kAnother;
    } while (next == Next::kAnother);
    if (next == Next::kClose) return;
  }
}

void TerminalCommands::fill_params() {
  const PortRecord& rec = settings_.current_port();
  uint8_t flags = params_.flags & term_flag::kModeLineOff;
  // A terminal of 24 lines shows the host's 24 whole: the mode line starts
  // off there, until the user asks for it.
  if (!mode_line_chosen_) {
    mode_line_chosen_ = true;
    if (screen().shown_rows() < Screen::kRows) flags |= term_flag::kModeLineOff;
  }
  flags |= term_flag::kKeyDefinitions;
  if (settings_.debug) flags |= term_flag::kDebug;
  if (settings_.heath19) flags |= term_flag::kHeath19;
  if (rec.local_echo) flags |= term_flag::kLocalEcho;
  params_.flags = flags;
  params_.port = settings_.port;
  params_.escape = settings_.escape;
  params_.parity = rec.parity;
  params_.speed = static_cast<uint8_t>(rec.baud_index & 0xFF);
}

void TerminalCommands::start_display() {
  Heath19Params& e = emulator_.params();
  e.rows = params_.rows;
  e.columns = params_.columns;
  e.bell_tone = params_.bell_tone;
  e.debug = params_.has(term_flag::kDebug);
  // Without the emulator, DOS display output is the user's own terminal,
  // which gets the host's bytes as they are; a plain console shows them as
  // clean text. The screen the emulator keeps stays as it was.
  Console& con = platform_.console();
  const bool emulation = params_.has(term_flag::kHeath19) && !con.plain();
  passing_through_ = !emulation && con.begin_pass_through();
  path_.start(emulation ? &emulator_ : nullptr, passing_through_ ? &pass_through_ : nullptr,
              params_.has(term_flag::kLocalEcho));
}

TerminalCommands::LoopEnd TerminalCommands::terminal_loop() {
  start_loop();
  const Console& con = platform_.console();
  std::optional<Millis> quiet_until;
  std::optional<Millis> retry_at;  // the line is away: when it is tried again
  for (;;) {
    // Line characters while no key is waiting. Keys arrive only while the
    // program waits (or a character waits for room on the line), so every
    // key still comes before the next line character.
    bool took = false;
    while (!con.key_waiting()) {
      std::array<uint8_t, 64> chars;
      const size_t n = port_.port_input(chars);
      if (n == 0) break;
      // Bit 7 is parity, except for bytes passed through as they are on
      // a line without parity (UTF-8).
      if (!passing_through_ || params_.parity != kParityNone)
        for (size_t i = 0; i < n; ++i) chars[i] &= 0x7F;
      path_.show(std::string_view(reinterpret_cast<const char*>(chars.data()), n));
      took = true;
    }
    while (std::optional<KeyEvent> key = next_key()) {
      if (key->ascii == params_.escape) {
        end_loop();
        return LoopEnd::kEscape;
      }
      handle_key(*key);
    }
    report_failures();
    if (interrupt_ == 'C') {
      end_loop();
      return LoopEnd::kInterrupted;
    }
    if (took) {
      quiet_until.reset();
      continue;
    }
    if (port_.line_lost() && port_.replugs() && !input_ended()) {
      // An adapter unplugged is opened again by its path when it is back,
      // and the session goes on.
      if (!retry_at) line25(disconnected_text(params_));
      if (!retry_at || platform_.now() >= *retry_at) {
        if (port_.try_replug()) {
          retry_at.reset();
          if (params_.has(term_flag::kModeLineOff)) clear_line25(screen());
          if (!params_.has(term_flag::kModeLineOff)) draw_mode_line();
          continue;
        }
        retry_at = platform_.now() + SerialPort::kRetryTime;
      }
      wait(retry_at);
      continue;
    }
    if (port_.line_lost()) {
      after_lost_line();
      return LoopEnd::kLineLost;
    }
    if (input_ended()) {
      const Millis now = platform_.now();
      if (!quiet_until) {
        quiet_until = now + kQuietAfterInput;
      } else if (now >= *quiet_until) {
        end_loop();
        return LoopEnd::kInputEnded;
      }
      wait(quiet_until);
      continue;
    }
    wait(std::nullopt);
  }
}

void TerminalCommands::start_loop() {
  path_.printer().stop();
  start_display();
  const bool saved = saved_.begin_loop(params_.port, screen());
  emulator_.start(Screen::kCols, saved);
  clear_line25(screen());
  if (!params_.has(term_flag::kModeLineOff)) draw_mode_line();
  if (printer_key_due_) {
    printer_key_due_ = false;
    if (printer_was_on_) {
      params_.set(term_flag::kModeLineOff, false);
      line25("Printer: off");
    } else {
      toggle_printer();
    }
  }
  emulator_.place_cursor();
}

void TerminalCommands::end_loop() {
  end_pass_through();
  printer_was_on_ = path_.printer().on();
  path_.printer().stop();
  saved_.end_loop(screen());
}

// The line's message went out at the emulator's cursor; one written over
// line 25 (the cursor was on the last row) is kept as a line of its own
// in normal video, without what is left of the mode line after it.
void TerminalCommands::end_pass_through() {
  if (!passing_through_) return;
  passing_through_ = false;
  platform_.console().end_pass_through();
}

void TerminalCommands::after_lost_line() {
  end_pass_through();
  Screen& s = screen();
  if (s.cursor_row() == Screen::kMessageRow) {
    const int end = s.cursor_col();
    for (int c = 0; c < Screen::kCols; ++c) {
      Cell cell = s.cell(Screen::kMessageRow, c);
      if (c >= end) cell.ch = ' ';
      cell.attr = kAttrNormal;
      s.put(Screen::kMessageRow, c, cell);
    }
    // Kept for the next CONNECT without the message.
    Screen copy = s;
    clear_line25(copy);
    saved_.save(copy);
  } else {
    clear_line25(s);
    saved_.save(s);
  }
  path_.printer().stop();
}

void TerminalCommands::handle_key(const KeyEvent& key) {
  // The keypad + key is the mode line's, whatever is defined for it.
  if (key.scan == scan::kKeypadPlus) {
    toggle_mode_line();
    return;
  }
  if (params_.has(term_flag::kKeyDefinitions)) {
    if (auto def = keys_.look_up(key.code())) {
      for (uint8_t b : *def) send_typed(b);
      return;
    }
  }
  if (key.ascii != 0) {
    send_typed(key.ascii);
    return;
  }
  special_key(key.scan);
}

void TerminalCommands::special_key(uint8_t scan_code) {
  switch (scan_code) {
    case 0x00:  // Control-Break: one key is taken away, then BREAK
      next_key();
      port_.port_break();
      return;
    case kCtrlPrtSc:
      toggle_printer();
      return;
    case scan::kPgDn:
      emulator_.roll(RollKey::kPageDown);
      return;
    case scan::kPgUp:
      emulator_.roll(RollKey::kPageUp);
      return;
    case scan::kEnd:
      emulator_.roll(RollKey::kEnd);
      return;
    case scan::kHome:
      emulator_.roll(RollKey::kHome);
      return;
    case kCtrlPgUp:
      emulator_.roll(RollKey::kCtrlPageUp);
      return;
    case kCtrlPgDn:
      emulator_.roll(RollKey::kCtrlPageDown);
      return;
    case scan::kUp:
    case scan::kDown:
    case scan::kRight:
    case scan::kLeft: {
      const char letter = scan_code == scan::kUp      ? 'A'
                          : scan_code == scan::kDown  ? 'B'
                          : scan_code == scan::kRight ? 'C'
                                                      : 'D';
      send_typed(0x1B);
      // A host told the user's own terminal type expects ANSI cursor keys.
      if (passing_through_) send_typed('[');
      send_typed(static_cast<uint8_t>(letter));
      return;
    }
    default:
      send_typed(0x00);
  }
}

std::optional<uint8_t> TerminalCommands::read_command_char() {
  if (pending_scan_) {
    uint8_t c = *pending_scan_;
    pending_scan_.reset();
    return c;
  }
  for (;;) {
    if (std::optional<KeyEvent> key = next_key()) {
      if (key->ascii == 0) pending_scan_ = key->scan;
      return key->ascii;
    }
    // No key will come (the input has ended) or the program is stopped:
    // the connection closes.
    if (input_ended() || interrupt_ == 'C') return std::nullopt;
    wait(std::nullopt);
  }
}

TerminalCommands::Next TerminalCommands::escape_command(uint8_t c) {
  // Upper case, lower case, the control character and the character 20h
  // below the upper-case letter all fold onto the letter.
  const uint8_t f = static_cast<uint8_t>((c & 0xDF) | 0x40);
  if (c == ' ') return Next::kResume;
  if (f == 'C') return Next::kClose;
  if (f == 'S') {
    show_status();
    return Next::kResume;
  }
  if (f == 'B') {
    port_.port_break();
    return Next::kResume;
  }
  if (f == 'D') {  // not H: Backspace is Control-H
    port_.hang_up(false);
    return Next::kResume;
  }
  if (f == 'M') {
    params_.set(term_flag::kModeLineOff, !params_.has(term_flag::kModeLineOff));
    return Next::kResume;
  }
  if (c == '?') {
    show_help();
    return Next::kAnother;
  }
  if (c == params_.escape) {
    port_.port_output(c);
    return Next::kResume;
  }
  if (f == 'Q') {
    if (!path_.log().quit()) platform_.console().bell();
    return Next::kResume;
  }
  if (f == 'R') {
    if (!path_.log().resume()) platform_.console().bell();
    return Next::kResume;
  }
  if (c == '0') {
    port_.port_output(0x00);  // parity is applied on the way out
    return Next::kResume;
  }
  if (f == 'P') {
    // The printer key every keyboard has: terminals seldom send PrtSc.
    printer_key_due_ = true;
    return Next::kResume;
  }
  platform_.console().bell();
  return Next::kResume;
}

void TerminalCommands::show_status() {
  Video(platform_.console())
      .show_text_at_top(build_status_text(settings_, port_.current_line().modem_lines()));
  screen().set_cursor(Screen::kMessageRow, 0);
  show("Type space to continue");
  for (;;) {
    if (std::optional<KeyEvent> key = next_key()) {
      if (key->ascii == ' ') return;
      continue;
    }
    if (input_ended() || interrupt_ == 'C') return;
    wait(std::nullopt);
  }
}

void TerminalCommands::show_help() {
  Video(platform_.console()).show_text_at_top(kEscapeHelp);
  screen().set_cursor(Screen::kMessageRow, 0);
  show("Command>");
}

void TerminalCommands::draw_mode_line() {
  draw_line25(screen(), mode_line_text(params_), params_.columns);
}

void TerminalCommands::toggle_mode_line() {
  if (!params_.has(term_flag::kModeLineOff)) {
    clear_line25(screen());
    params_.set(term_flag::kModeLineOff, true);
  } else {
    draw_mode_line();
    params_.set(term_flag::kModeLineOff, false);
  }
}

void TerminalCommands::toggle_printer() {
  PrinterEcho& printer = path_.printer();
  params_.set(term_flag::kModeLineOff, false);
  if (printer.on()) {
    printer.stop();
    line25("Printer: off");
    return;
  }
  if (FileError e = printer.start(); e != FileError::kNone) {
    line25(std::string("?Printer not available: ") + std::string(file_error_text(e)));
    return;
  }
  line25("Printer: on");
}

void TerminalCommands::report_failures() {
  if (std::optional<FileError> e = path_.log().take_failure())
    line25(std::string("?Session log write failed: ") + std::string(file_error_text(*e)));
  if (std::optional<FileError> e = path_.printer().take_failure())
    line25(std::string("?Printer failed: ") + std::string(file_error_text(*e)) + "; Printer: off");
}

void TerminalCommands::line25(std::string_view text) {
  draw_line25(screen(), text, params_.columns);
  // A plain console has no line 25: the message is a line of its own.
  if (platform_.console().plain()) {
    show("\r\n");
    show(text);
    show("\r\n");
  }
}

std::optional<KeyEvent> TerminalCommands::next_key() {
  return platform_.poll_key(WaitKeys::kTyped);
}

bool TerminalCommands::input_ended() {
  return platform_.console().input_ended();
}

void TerminalCommands::wait(std::optional<Millis> deadline) {
  platform_.wait_input(WaitKeys::kTyped, deadline);
}

}  // namespace tolvar
