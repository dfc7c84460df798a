/*
 * Connects the subsystems to their shared state and drives the program from start-up through the
 * command loop to the exit sequence. The constructor hands out references to the settings, port
 * and transfer state and fills a table of handlers indexed by CommandId. Each pass of the loop
 * prompts, reads a keyword, dispatches it and folds its result into run_result_, which later gives
 * the exit status. The loop ends when exit_flag_ is set or EndOfInput is thrown, and both ways
 * lead to the exit sequence.
 */
#include "command/program.h"

#include "command/start_defaults.h"

namespace tolvar {

namespace {

// Keeps whole PATH entries that fit the value's 99 characters.
std::string bounded_path(const std::string& path, size_t limit) {
  if (path.size() <= limit) return path;
  // The search starts at index limit itself, since a colon there leaves exactly limit characters.
  // With limit 6, "/a:/bc:/d" is cut at index 6 to "/a:/bc"; with limit 5 it becomes "/a". If the
  // first entry alone is too long, the result is empty.
  size_t cut = path.rfind(':', limit);
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The commands whose outcome the exit status tells.
bool is_transfer_or_remote(CommandId id) {
  switch (id) {
    case CommandId::kSend:
    case CommandId::kReceive:
    case CommandId::kServer:
    case CommandId::kGet:
    case CommandId::kRemote:
    case CommandId::kFinish:
    case CommandId::kLogout:
    case CommandId::kBye:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Members are built in the order the class declares them, whatever the order here, so one whose
// constructor uses another's value must be declared after it. The line names come from options_
// because the parameter has already been moved from.
Program::Program(Platform& platform, ProgramOptions options)
    : platform_(platform),
      options_(std::move(options)),
      take_(platform.console(), settings_),
      line_(platform, settings_, take_, transfer_.interrupt_flag),
      comnd_(line_, platform),
      video_(platform.console()),
      port_(platform, settings_, platform.serial_line(options_.com1),
            platform.serial_line(options_.com2)),
      display_(platform.console(), video_, settings_),
      packets_(platform, settings_, port_, transfer_, display_),
      settings_commands_(platform, comnd_, line_, settings_, port_, keys_, macros_,
                         transfer_.interrupt_flag, transfer_.check_in_use, transfer_.extension_agreed),
      transfer_files_(platform.files(), settings_, display_, platform.console(),
                      platform.dos_major_version()),
      machines_(packets_, transfer_, settings_, platform.files(), platform.dos_major_version(),
                platform.console()),
      transfer_commands_(comnd_, platform.console(), port_, machines_, transfer_, settings_,
                         display_, transfer_files_),
      server_log_(platform.console()),
      server_commands_({comnd_, platform, settings_, port_, transfer_, packets_, display_,
                        machines_, platform.console().plain() ? &server_log_ : nullptr,
                        [this] { request_exit(); }, &outcome_}) {
  for (const auto& [letter, dir] : options_.drives) platform_.drives().map(letter, dir);
  display_.record_outcomes_in(outcome_);
  display_.record_transfers_in(transfer_outcomes_);
  transfer_outcomes_.set_command_source([this] { return std::string(line_.text()); });
  // This hook and the handlers below capture this, so the Program must stay at one address while
  // they are in use.
  take_.set_block_hook([this] { line_.look_at_signals(); });
  // EXIT, QUIT, HELP, TAKE, DEFINE and DO are absent because dispatch() handles them before it
  // looks at the table.
  set_handler(CommandId::kSet, [this] { return settings_commands_.set_command(); });
  set_handler(CommandId::kShow, [this] { return settings_commands_.show_command(); });
  set_handler(CommandId::kStatus, [this] { return settings_commands_.status_command(); });
  set_handler(CommandId::kHangup, [this] { return settings_commands_.hangup_command(); });
  set_handler(CommandId::kLocal, [this] { return local_.local_command(); });
  set_handler(CommandId::kDelete, [this] { return local_.delete_command(); });
  set_handler(CommandId::kDirectory, [this] { return local_.directory_command(); });
  set_handler(CommandId::kSpace, [this] { return local_.space_command(); });
  set_handler(CommandId::kRun, [this] { return local_.run_command(); });
  set_handler(CommandId::kPush, [this] { return local_.push_command(); });
  set_handler(CommandId::kConnect, [this] { return terminal_.connect_command(); });
  set_handler(CommandId::kLog, [this] { return log_commands_.log_command(); });
  set_handler(CommandId::kClose, [this] { return log_commands_.close_command(); });
  set_handler(CommandId::kSend, [this] { return transfer_commands_.send_command(); });
  set_handler(CommandId::kReceive, [this] { return transfer_commands_.receive_command(); });
  set_handler(CommandId::kServer, [this] { return server_commands_.server_command(); });
  set_handler(CommandId::kGet, [this] { return server_commands_.get_command(); });
  set_handler(CommandId::kRemote, [this] { return server_commands_.remote_command(); });
  set_handler(CommandId::kFinish, [this] { return server_commands_.finish_command(); });
  set_handler(CommandId::kLogout, [this] { return server_commands_.logout_command(); });
  set_handler(CommandId::kBye, [this] { return server_commands_.bye_command(); });
}

void Program::set_handler(CommandId id, Handler handler) {
  // Replaces any earlier handler. The index is unchecked, so id must be below kCount.
  handlers_[static_cast<size_t>(id)] = std::move(handler);
}

void Program::on_break() {
  // With DEBUG on, Ctrl-C ends the program as the platform would.
  if (settings_.debug) platform_.terminate(130);
  transfer_.abort_at_once();
  take_.interrupt();  // the commands of files and macros are abandoned too
}

void Program::on_termination() {
  // What a signal must not leave behind: a file half received (handled as
  // INCOMPLETE says) and a session log without its last record.
  machines_.finish_at_termination();
  log_commands_.close_log_at_termination();
}

void Program::start_up() {
  show(Video::system_name());
  show(kBanner);
  show("\r\nType ? for help\r\n");
  // Each command compares the refusal count only from its own start, so a refusal during
  // read_baud() has to be recorded here.
  const uint32_t refusals = port_.setup_refusals();
  port_.read_baud();
  if (port_.setup_refusals() != refusals) run_result_ = RunOutcome::Result::kLineUnusable;
  show(startup_drive_check(true));
  platform_.set_break_handler([this] { on_break(); });
  platform_.set_termination_handler([this] { on_termination(); });
  // Kept for exit_sequence(), which selects this drive again.
  drive_at_start_ = settings_.default_disk = platform_.drives().default_drive();
  dos_version_ = platform_.dos_major_version();
  // With version 0 the environment is not consulted: path_value_ stays empty and comspec_value_
  // stays "/bin/sh".
  if (dos_version_ != 0) {
    path_value_.clear();
    if (auto path = platform_.environment("PATH")) path_value_ = bounded_path(*path, kPathSize - 1);
    // The command interpreter is the user's shell; a name too long for the
    // value keeps the default rather than a cut path.
    if (auto shell = platform_.environment("SHELL");
        shell && !shell->empty() && shell->size() <= kComspecSize - 1)
      comspec_value_ = *shell;
  }
  keys_.define_key(KeyDefinitions::kBackspace, "\\177");  // Backspace sends DEL
  port_.set_break_signal();
  apply_start_defaults(options_, settings_);
  queue_command_line();
  queue_init_file();
  // Both values are taken after apply_start_defaults(), so they follow whatever it put in the
  // settings; the data limit in turn needs the block check chosen just before it.
  transfer_.check_in_use = settings_.block_check_type;
  transfer_.data_limit = data_limit(settings_, transfer_.check_in_use, false);
}

bool Program::run_one_command() {
  // Keeps the worst result so far, so a later success does not hide an earlier failure. The
  // command that sets exit_flag_ is counted too.
  run_result_ = RunOutcome::worse(run_result_, read_and_run_command());
  return !exit_flag_;
}

// Combines three sources: how the prompt ended, how far the port's counters moved, and what the
// subsystems reported to outcome_. A handler that returns true can therefore still yield a
// failure.
RunOutcome::Result Program::read_and_run_command() {
  using Result = RunOutcome::Result;
  // What the line did during this command, counted from here.
  const uint32_t refusals = port_.setup_refusals();
  const uint32_t give_ups = port_.setup_give_ups();
  outcome_.take_reports();  // none made between commands counts for this one
  enum class Outcome { kDone, kFailed, kAbandoned };
  CommandId id = CommandId::kCount;
  // Lives outside the prompt's body and is not set back there, so a line thrown away for an error
  // still counts as failed when a good one follows it.
  Result result = Result::kCompleted;
  Outcome outcome = line_.prompt(
      settings_.prompt,
      [&] {
        transfer_.start_command(settings_.block_check_type);
        uint16_t value = 0;
        id = CommandId::kCount;
        // A false return here gives kAbandoned, while a false return from dispatch() gives
        // kFailed. Both count as failures, but only the second can bring the "Not confirmed"
        // message.
        if (!comnd_.keyword(top_level_table(), kTopLevelHelp, value, {.empty_allowed = true}))
          return Outcome::kAbandoned;
        id = static_cast<CommandId>(value);
        return dispatch(id) ? Outcome::kDone : Outcome::kFailed;
      },
      [&] { result = Result::kFailed; });  // a line thrown away after its error
  if (outcome == Outcome::kFailed && transfer_.interrupt_flag != 'C') show("\r\n?Not confirmed");
  // Not done, given up with Ctrl-C, or (a transfer) interrupted.
  if (outcome != Outcome::kDone ||
      (is_transfer_or_remote(id) && transfer_.interrupt_flag == 'C'))
    result = Result::kFailed;
  if (port_.setup_give_ups() != give_ups) result = RunOutcome::worse(result, Result::kFailed);
  // Assigned outright, since kLineUnusable is the highest result and nothing gathered before can
  // outrank it.
  if (port_.setup_refusals() != refusals) result = Result::kLineUnusable;
  return RunOutcome::worse(result, outcome_.take_reports());
}

// When EndOfInput is thrown, the assignment in run_one_command() is skipped, so the command being
// read then leaves run_result_ as it was.
int Program::run() {
  start_up();
  try {
    while (run_one_command()) {
    }
  } catch (const EndOfInput&) {
    // The end of the keyboard's input acts as EXIT.
  }
  exit_sequence();
  return exit_status();
}

int Program::exit_status() const {
  // A tail that is empty or all blanks means an interactive run, which gives 0 even if commands
  // failed or a line was unusable.
  if (options_.command_tail.find_first_not_of(' ') == std::string::npos) return 0;
  return RunOutcome::exit_status(run_result_);
}

// Needs start_up() to have run, as drive_at_start_ holds the real starting drive only from then
// on.
void Program::exit_sequence() {
  log_commands_.close_log_at_exit();
  port_.port_restore();
  platform_.drives().select(drive_at_start_);
  show("\r\n");
  console().present();
}

bool Program::dispatch(CommandId id) {
  switch (id) {
    case CommandId::kExit:
    case CommandId::kQuit:
      return exit_command();
    case CommandId::kHelp:
      return help_command();
    case CommandId::kTake:
      return take_command();
    case CommandId::kDefine:
      return define_command();
    case CommandId::kDo:
      return do_command();
    default:
      break;
  }
  // Every command of the table has its handler.
  const Handler& h = handlers_[static_cast<size_t>(id)];
  // An empty std::function tests false, which avoids the exception that calling it would throw.
  // The command then counts as failed.
  return h && h();
}

bool Program::exit_command() {
  if (!comnd_.confirm()) return false;
  // Only raises the flag. The loop sees it after this command's result is recorded, so run() still
  // goes through exit_sequence().
  request_exit();
  return true;
}

bool Program::help_command() {
  // Returning false without output is enough, because read_and_run_command() shows the message.
  if (!comnd_.confirm()) return false;
  show(kTopLevelHelp);
  return true;
}

}  // namespace tolvar
