/*
 * Parses the fields of a send or a receive, takes the line, starts the display and runs the
 * machine. Both commands set the protocol state, 'S' or 'R', just before they hand over, and the
 * files object carries the search or the local name into the run. False means the fields or the
 * file search stopped the command; a line that cannot be taken still gives true.
 */
#include "protocol/transfer_commands.h"

#include <array>
#include <string_view>

#include "protocol/incoming_packet.h"

namespace tolvar {

namespace {

constexpr const char* kSendSpecHelp = " Input file spec (possibly wild) ";
constexpr const char* kAsNameHelp =
    " File name to use on target system or confirm with a carriage return ";
constexpr const char* kReceiveHelp =
    " Confirm with carriage return or specify name  to use for incoming file ";

// Drops spaces only, not tabs, and returns a view into the caller's buffer.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

TransferCommands::TransferCommands(Comnd& comnd, Console& console, SerialPort& port,
                                   MachineRunner& machines, TransferState& transfer,
                                   const Settings& settings, TransferDisplay& display,
                                   TransferFiles& files)
    : comnd_(comnd),
      console_(console),
      port_(port),
      settings_(settings),
      t_(transfer),
      display_(display),
      files_(files),
      machines_(machines) {}

bool TransferCommands::send_command() {
  FileSpec parsed;
  if (!comnd_.file_spec(parsed, kSendSpecHelp, {.linux_names = true})) return false;
  const SendSpec spec{parsed.fcb, parsed.wildcard, parsed.text, parsed.linux_form};
  const bool wildcard = parsed.wildcard;
  std::string_view as_name;
  // as_name points into this array, so it has to live until send_with returns.
  std::array<uint8_t, 128> text{};
  // A wildcard can match several files, so no target name is read and as_name stays empty.
  if (wildcard) {
    if (!comnd_.confirm()) return false;
  } else {
    uint8_t length = 0;
    if (!comnd_.text(text, kAsNameHelp, length)) return false;
    as_name = trimmed(std::string_view(reinterpret_cast<const char*>(text.data()), length));
  }

  // Searching before the line is taken lets a spec without a match end the command with the port
  // untouched.
  if (!files_.start_search(spec)) {
    console_.out("\r\n?Unable to find file");
    return false;
  }
  PortGuard guard(port_);
  if (!guard) return true;  // the line's message is shown
  IncomingPacket hint(port_, settings_);
  display_.start();
  t_.protocol_state = 'S';
  machines_.send_with(files_, display_, as_name);
  return true;
}

bool TransferCommands::receive_command() {
  FileSpec local;
  if (!comnd_.file_spec(local, kReceiveHelp, {.empty_allowed = true, .wildcards_allowed = false}))
    return false;
  if (!comnd_.confirm()) return false;

  // An interrupt left from before is dropped ahead of the run, so it cannot count against this
  // transfer.
  t_.interrupt_flag = 0;
  PortGuard guard(port_);
  if (!guard) return true;  // the line's message is shown
  IncomingPacket hint(port_, settings_);
  files_.set_local_name(local.fcb, local.drive_given, local.name_given);
  display_.start();
  display_.show_in_progress(TransferDisplay::Direction::kReceiving);
  display_.show_retry_count(0);
  t_.protocol_state = 'R';
  machines_.receive_with(files_, display_);
  return true;
}

}  // namespace tolvar
