// The program object: owns the state of every subsystem and runs start-up,
// the command loop and the exit sequence on the platform it is handed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "parser/command_line.h"
#include "parser/comnd.h"
#include "parser/input_source.h"
#include "parser/keyword_table.h"
#include "parser/macros.h"
#include "command/options.h"
#include "parser/run_outcome.h"
#include "parser/take_stack.h"
#include "files/transfer_display.h"
#include "files/transfer_displays.h"
#include "files/transfer_files.h"
#include "files/transfer_outcomes.h"
#include "local/local_commands.h"
#include "pc/key_definitions.h"
#include "pc/platform.h"
#include "pc/serial_port.h"
#include "pc/video.h"
#include "protocol/packet_io.h"
#include "protocol/server_commands.h"
#include "protocol/transfer_commands.h"
#include "protocol/transfer_machines.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"
#include "settings/settings_commands.h"
#include "terminal/connect.h"
#include "terminal/display_path.h"
#include "terminal/heath19.h"
#include "terminal/log_commands.h"
#include "terminal/rollback.h"

namespace tolvar {

// The commands of the top-level table; each keyword's value.
enum class CommandId : uint16_t {
  kBye,
  kClose,
  kConnect,
  kDefine,
  kDelete,
  kDirectory,
  kDo,
  kExit,
  kFinish,
  kGet,
  kHangup,
  kHelp,
  kLocal,
  kLog,
  kLogout,
  kPush,
  kQuit,
  kReceive,
  kRemote,
  kRun,
  kSend,
  kServer,
  kSet,
  kShow,
  kSpace,
  kStatus,
  kTake,
  kCount
};

const KeywordTable& top_level_table();
extern const char* const kTopLevelHelp;

class Program {
 public:
  static constexpr std::string_view kBanner = " Tolvar-MS V2.26";
  static constexpr size_t kPathSize = 100;    // PATH value with its terminating zero
  static constexpr size_t kComspecSize = 43;  // COMSPEC value with its terminating zero

  Program(Platform& platform, ProgramOptions options);

  // Start-up, the command loop until EXIT, QUIT or BYE (or the end of
  // input), and the exit sequence. The program's exit status.
  int run();
  // 0 at the prompt. With commands on the command line: 0 when every
  // command did what it was asked, 1 when one failed (an error in its
  // line, not confirmed, a transfer that did not complete, an exchange
  // unanswered, a server whose line went away) or was interrupted, 2 when
  // a line could not be used.
  int exit_status() const;
  // How each transfer of the run ended, one line each.
  const TransferOutcomes& transfer_outcomes() const { return transfer_outcomes_; }

  // Start-up steps up to the command loop.
  void start_up();
  // Reads and runs one command; false once the program is to end.
  bool run_one_command();
  void exit_sequence();
  void on_termination();

  using Handler = std::function<bool()>;
  // Commands built by later subsystems hook in here.
  void set_handler(CommandId id, Handler handler);

  // The subsystems, for main() and the tests. The commands of each
  // subsystem are made here with exactly the references they need; no
  // part of the program reaches another through these.
  Console& console() { return platform_.console(); }
  Settings& settings() { return settings_; }
  CommandLine& line() { return line_; }
  Comnd& comnd() { return comnd_; }
  const ProgramOptions& options() const { return options_; }

  bool exit_requested() const { return exit_flag_; }
  void request_exit() { exit_flag_ = true; }
  int dos_major_version() const { return dos_version_; }
  const std::string& path_value() const { return path_value_; }
  const std::string& comspec_value() const { return comspec_value_; }
  SerialPort& port() { return port_; }
  KeyDefinitions& keys() { return keys_; }
  TakeStack& take_stack() { return take_; }
  MacroTable& macros() { return macros_; }
  // The protocol's state, for reading; the subsystems that change it are
  // handed it when they are made.
  const TransferState& transfer() const { return transfer_; }
  PacketChannel& packets() { return packets_; }
  TransferDisplay& transfer_display() { return display_; }
  // The command-line text holds the tail, "," as CR, and CR "exit" CR.
  static constexpr size_t kCommandTailMax = TakeStack::kBlockSize - 6;

  void show(std::string_view text) { console().out(text); }

 private:
  // One pass of the command loop; what the command came to.
  RunOutcome::Result read_and_run_command();
  bool dispatch(CommandId id);
  bool exit_command();
  bool help_command();
  bool take_command();
  // Opens a command file found by the path search and pushes it; a file
  // that cannot be read gets a message naming it.
  bool push_command_file(const std::string& path);
  bool define_command();
  bool do_command();
  void queue_command_line();
  void queue_init_file();
  void on_break();

  Platform& platform_;
  ProgramOptions options_;
  Settings settings_;
  TransferState transfer_;
  bool exit_flag_ = false;
  RunOutcome outcome_;  // the running command's reports
  RunOutcome::Result run_result_ = RunOutcome::Result::kCompleted;
  TransferOutcomes transfer_outcomes_;
  TakeStack take_;
  MacroTable macros_;
  CommandLine line_;
  Comnd comnd_;
  Video video_;
  SerialPort port_;
  KeyDefinitions keys_;
  ConsoleTransferDisplay display_;
  PacketIo packets_;
  SettingsCommands settings_commands_;
  TransferFiles transfer_files_;
  MachineRunner machines_;
  TransferCommands transfer_commands_;
  ConsoleServerLog server_log_;
  ServerCommands server_commands_;
  // The terminal: its screen memory, the emulator and CONNECT, LOG, CLOSE.
  Rollback rollback_;
  SavedScreen saved_screen_;
  DisplayPath display_path_{port_, platform_.console(), platform_.files()};
  Heath19 emulator_{platform_.console().screen(), rollback_, display_path_};
  TerminalCommands terminal_{comnd_,     platform_,     settings_,     port_,     keys_,
                             emulator_, saved_screen_, display_path_, transfer_.interrupt_flag};
  LogCommands log_commands_{comnd_, platform_, settings_, display_path_.log()};

  int dos_version_ = 2;
  int drive_at_start_ = 3;
  std::string path_value_;
  std::string comspec_value_ = "/bin/sh";
  std::array<Handler, static_cast<size_t>(CommandId::kCount)> handlers_;
  LocalCommands local_{comnd_,      platform_.console(), platform_, platform_.files(),
                       path_value_, comspec_value_,      display_path_.log()};
};

}  // namespace tolvar
