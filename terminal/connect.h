// CONNECT, the terminal loop and its escape commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/comnd.h"
#include "pc/key_definitions.h"
#include "pc/keys.h"
#include "pc/platform.h"
#include "pc/serial_port.h"
#include "settings/settings.h"
#include "terminal/heath19.h"
#include "terminal/rollback.h"
#include "terminal/display_path.h"
#include "terminal/terminal_params.h"

namespace tolvar {

inline constexpr std::string_view kEscapeHelp =
    "\r\n ?  This message"
    "\r\n C  Close the connection"
    "\r\n S  Status of the connection"
    "\r\n B  Send a break"
    "\r\n D  Drop DTR for a moment (hang up)"
    "\r\n M  Toggle mode line"
    "\r\n Q  Quit logging"
    "\r\n R  Resume logging"
    "\r\n 0  Send a null"
    "\r\n P  Toggle printer echo"
    "\r\n Typing the escape character will send it to the host";

class TerminalCommands {
 public:
  // Scan code of Control-PrtSc: printer echo on and off.
  static constexpr uint8_t kCtrlPrtSc = 0x72;
  static constexpr uint8_t kCtrlPgUp = 0x84;
  static constexpr uint8_t kCtrlPgDn = 0x76;
  // After the keyboard's input has ended, the connection ends once the
  // line has been quiet this long (a script's host gets to answer).
  static constexpr Millis kQuietAfterInput = 1000;

  TerminalCommands(Comnd& comnd, Platform& platform, Settings& settings, SerialPort& port,
                   const KeyDefinitions& keys, Heath19& emulator, SavedScreen& saved,
                   DisplayPath& path, const uint8_t& interrupt_flag);

  bool connect_command();

  const TerminalParams& params() const { return params_; }

 private:
  enum class LoopEnd { kEscape, kLineLost, kInputEnded, kInterrupted };
  enum class Next { kResume, kClose, kAnother };

  void fill_params();
  // The terminal loops and the escape commands between them.
  void run_connection();
  LoopEnd terminal_loop();
  void start_loop();
  void end_loop();
  void after_lost_line();
  void handle_key(const KeyEvent& key);
  void special_key(uint8_t scan);
  void send_typed(uint8_t c) { path_.send_typed(c); }
  // The emulator's settings and the display path's choice for a loop.
  void start_display();
  void end_pass_through();

  // The escape command character: a key without a character comes as two,
  // 00h and then its scan code. Nothing when no key can come any more.
  std::optional<uint8_t> read_command_char();
  Next escape_command(uint8_t c);
  void show_status();
  void show_help();

  void draw_mode_line();
  void toggle_mode_line();
  void toggle_printer();
  // A log or printer failure not yet told, on line 25.
  void report_failures();
  void line25(std::string_view text);

  // The keyboard and the one wait, as CONNECT uses them.
  std::optional<KeyEvent> next_key();
  bool input_ended();
  void wait(std::optional<Millis> deadline);

  Screen& screen() { return platform_.console().screen(); }
  void show(std::string_view text) { platform_.console().out(text); }

  Comnd& comnd_;
  Platform& platform_;
  Settings& settings_;
  SerialPort& port_;
  const KeyDefinitions& keys_;
  Heath19& emulator_;
  SavedScreen& saved_;
  DisplayPath& path_;
  const uint8_t& interrupt_;
  TerminalParams params_;
  std::optional<uint8_t> pending_scan_;
  // The P escape command: printer echo is switched from what it was when
  // the escape character came, once the loop has started again.
  bool printer_key_due_ = false;
  bool mode_line_chosen_ = false;
  PassThroughSink pass_through_{platform_.console()};
  bool passing_through_ = false;  // the host's bytes go to the user's terminal  // the first CONNECT looks at the terminal's size
  bool printer_was_on_ = false;
};

}  // namespace tolvar
