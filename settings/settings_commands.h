// SET, SHOW and STATUS: the command loop's handlers for the settings.
#pragma once

#include <cstdint>

#include "parser/command_line.h"
#include "parser/comnd.h"
#include "parser/macros.h"
#include "pc/key_definitions.h"
#include "pc/platform.h"
#include "pc/serial_port.h"
#include "settings/extension_status.h"
#include "settings/settings.h"

namespace tolvar {

class SettingsCommands {
 public:
  // The interrupt flag and the block-check type in use are the protocol's:
  // SET reads the flag, and SET BLOCK-CHECK-TYPE puts the type in use too.
  SettingsCommands(Platform& platform, Comnd& comnd, CommandLine& line, Settings& settings,
                   SerialPort& port, KeyDefinitions& keys, const MacroTable& macros,
                   const uint8_t& interrupt_flag, uint8_t& check_in_use,
                   const ExtensionInUse& extension_agreed)
      : platform_(platform),
        comnd_(comnd),
        line_(line),
        settings_(settings),
        port_(port),
        keys_(keys),
        macros_(macros),
        interrupt_(interrupt_flag),
        check_in_use_(check_in_use),
        extension_agreed_(extension_agreed) {}

  bool set_command();
  bool show_command();
  bool status_command();
  // HANGUP: DTR down for a moment on the current port's line.
  bool hangup_command();
  // SHOW MACRO: every macro with its body; false when text follows.
  bool show_macro();

 private:
  void show(std::string_view text) { platform_.console().out(text); }

  Platform& platform_;
  Comnd& comnd_;
  CommandLine& line_;
  Settings& settings_;
  SerialPort& port_;
  KeyDefinitions& keys_;
  const MacroTable& macros_;
  const uint8_t& interrupt_;
  uint8_t& check_in_use_;
  const ExtensionInUse& extension_agreed_;  // the protocol's, for STATUS
};

}  // namespace tolvar
