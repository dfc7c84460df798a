// SEND and RECEIVE: their fields, the line for the length of the
// transfer, the display, and the run of the machine, which the program's
// one owner of running transfers does.
#pragma once

#include "parser/comnd.h"
#include "files/transfer_display.h"
#include "files/transfer_files.h"
#include "pc/console.h"
#include "pc/serial_port.h"
#include "protocol/transfer_machines.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

class TransferCommands {
 public:
  TransferCommands(Comnd& comnd, Console& console, SerialPort& port, MachineRunner& machines,
                   TransferState& transfer, const Settings& settings, TransferDisplay& display,
                   TransferFiles& files);

  // SEND file-specification [name-on-target]. False when a field is bad or
  // no file matches; true once the transfer ran, whatever its outcome.
  bool send_command();
  // RECEIVE [local-name].
  bool receive_command();

 private:
  Comnd& comnd_;
  Console& console_;
  SerialPort& port_;
  const Settings& settings_;
  TransferState& t_;
  TransferDisplay& display_;
  TransferFiles& files_;
  MachineRunner& machines_;
};

}  // namespace tolvar
