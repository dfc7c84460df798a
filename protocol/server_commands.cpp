/*
 * Runs the commands that make this program a server or the client of one. Each parses its fields
 * first and returns false when that fails; only then does it take the line with a PortGuard, and
 * from there it returns true whatever the exchange brings. The client commands call start_exchange
 * once the line is held and before a RemoteClient works on the shared channel, transfer state and
 * settings. An exchange that fails in REMOTE, FINISH, LOGOUT or BYE is told through failed(), not
 * through the return value.
 */
#include "protocol/server_commands.h"

#include "protocol/incoming_packet.h"
#include "protocol/remote_client.h"

namespace tolvar {

namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCtrlU = 0x15;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kHostCommand = 0;  // REMOTE HOST: a C packet, no letter

constexpr Keyword kRemote[] = {
    {"CWD", 'C'},           {"DELETE", 'E'}, {"DIRECTORY", 'D'}, {"HELP", 'H'},
    {"HOST", kHostCommand}, {"SPACE", 'U'},  {"TYPE", 'T'},
};
constexpr KeywordTable kRemoteTable{kRemote};
// An entry put into kRemote out of order stops the build here.
static_assert(kRemoteTable.sorted());

constexpr const char* kRemoteHelp =
    "\r\nCWD connect to a directory\r\nDELETE a file\r\nDIRECTORY listing\r\nHELP"
    "\r\nHOST command\r\nSPACE in a directory\r\nTYPE a file";
constexpr const char* kRemoteTextHelp = " Enter text to be sent to remote server ";
constexpr const char* kGetHelp = " Remote file specification or confirm with carriage return ";
constexpr const char* kRemoteSourceHelp = " Name of file on remote system ";
constexpr const char* kLocalNameHelp = " File name to receive as";
constexpr std::string_view kPasswordPrompt = " Password: ";

// REMOTE is on while the server serves, so no transfer screen is drawn;
// it gets back the value it had, however server mode ends.
class RemoteForcedOn {
 public:
  // The initializer list runs before the body, so saved_ holds the old value and a setting that
  // was already on stays on afterwards.
  explicit RemoteForcedOn(Settings& s) : s_(s), saved_(s.remote) { s_.remote = true; }
  ~RemoteForcedOn() { s_.remote = saved_; }
  RemoteForcedOn(const RemoteForcedOn&) = delete;
  RemoteForcedOn& operator=(const RemoteForcedOn&) = delete;

 private:
  Settings& s_;
  bool saved_;
};

// Gives a length, not a copy: "AB" with two blanks behind it yields 2, and blanks alone yield 0,
// which get_command takes as no name typed.
size_t without_trailing_blanks(std::span<const uint8_t> text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  return n;
}

}  // namespace

// The flag comes by reference because it can change while the loop waits; a copy would hide a
// later 'C'. Before each return of false the password is cleared.
bool read_password(Platform& platform, const uint8_t& interrupt_flag, Password& password) {
  Console& con = platform.console();
  password.clear();
  // The destructor ends hidden input on each of the returns below, so none of them leaves the
  // console in that mode.
  struct Hidden {
    Console& con;
    explicit Hidden(Console& c) : con(c) { con.begin_hidden_input(); }
    ~Hidden() { con.end_hidden_input(); }
  } hidden(con);
  for (;;) {
    // Ctrl-C from outside (SIGINT), or the input ending before Enter.
    if (interrupt_flag == 'C' || con.input_ended()) {
      password.clear();
      return false;
    }
    std::optional<KeyEvent> key = con.poll_key();
    if (!key) {
      platform.wait(std::nullopt);
      continue;
    }
    // Tested ahead of the switch, where a zero would reach the default case and become a password
    // byte.
    if (key->ascii == 0) {
      // Keys without a character: Del and cursor-left take one back.
      if (key->scan == scan::kDel || key->scan == scan::kLeft) {
        if (!password.pop()) con.bell();
      }
      continue;
    }
    switch (key->ascii) {
      case '\r':
        return true;
      case kCtrlC:
        password.clear();
        return false;
      case kBackspace:
      case kDel:
        if (!password.pop()) con.bell();
        break;
      case kCtrlU:
        password.clear();
        // The prompt is written over itself from the start of the line, then whatever stands
        // behind it is cleared.
        con.out('\r');
        con.out(kPasswordPrompt);
        con.clear_to_end_of_line();
        break;
      default:
        // Beyond what a count can say the password cannot go.
        if (!password.push(key->ascii)) con.bell();
        break;
    }
  }
}

bool ServerCommands::server_command() {
  if (!p_.comnd.confirm()) return false;
  // Declared before the guard and the server, so it is destroyed after them: REMOTE stays on until
  // both are gone.
  RemoteForcedOn remote(p_.settings);
  Console& con = p_.platform.console();
  con.clear_screen();
  con.screen().set_cursor(0, 0);
  con.out("Entering server mode\r\n");
  PortGuard guard(p_.port);
  if (!guard) return true;
  IncomingPacket hint(p_.port, p_.settings);
  Server server(p_.channel, p_.transfer, p_.settings, p_.display, p_.machines, p_.platform.drives(),
                p_.server_log);
  // Each partner's arrival and departure; a line that comes back (the next
  // partner of a listening line, a device plugged in again) is served on.
  auto log_partner = [this](std::string_view what) {
    if (p_.server_log == nullptr) return;
    const SerialLine& line = p_.port.current_line();
    const std::string who = line.partner().empty() ? "on " + line.name() : line.partner();
    p_.server_log->served("Partner " + who + std::string(what));
  };
  log_partner(" connected");
  // Asked before each wait; false ends the loop with kLineLost. The End value is not used, as the
  // command returns true however the loop ended.
  server.serve([&] {
    if (p_.port.line_lost()) {
      log_partner(" left");
      p_.port.port_restore();
      if (!p_.port.await_return()) {
        failed();  // the line went away for good, or the wait was given up
        return false;
      }
      log_partner(" connected");
      return true;
    }
    // The sender and receiver may have left the line: it is taken again.
    return p_.port.installed() || p_.port.port_setup();
  });
  return true;
}

bool ServerCommands::get_command() {
  // Cleared before parsing, so a flag left by an earlier command does not carry over into this
  // one.
  p_.transfer.interrupt_flag = 0;

  std::array<uint8_t, CommandLine::kSize> spec{};
  uint8_t n = 0;
  if (!p_.comnd.text(spec, kGetHelp, n)) return false;
  // Blanks typed after GET count as nothing: the length is 0 and the prompts follow, as for a bare
  // GET.
  size_t length = without_trailing_blanks(std::span(spec).first(n));

  FileSpec local;
  bool have_local = false;
  if (length == 0) {
    // The two-prompt form: the remote name, asked until one is given,
    // then the local name.
    CommandLine& line = p_.comnd.line();
    while (length == 0) {
      bool ok = line.prompt(" Remote Source File: ", [&] {
        n = 0;
        return p_.comnd.text(spec, kRemoteSourceHelp, n);
      });
      if (!ok) return false;
      length = without_trailing_blanks(std::span(spec).first(n));
    }
    bool ok = line.prompt(" Local Destination File: ", [&] {
      return p_.comnd.file_spec(local, kLocalNameHelp,
                                {.empty_allowed = true, .wildcards_allowed = false}) &&
             p_.comnd.confirm();
    });
    if (!ok) return false;
    // Stays false when no local name was given, and the client then gets a null pointer in place
    // of a file block.
    have_local = local.name_given;
  }

  PortGuard guard(p_.port);
  if (!guard) return true;
  IncomingPacket hint(p_.port, p_.settings);
  p_.transfer.start_exchange(p_.settings);
  RemoteClient client(p_.channel, p_.transfer, p_.settings, p_.display, p_.machines,
                      p_.platform.console());
  client.get(std::span(spec).first(length), have_local ? &local.fcb : nullptr);
  return true;
}

bool ServerCommands::remote_command() {
  uint16_t which = 0;
  if (!p_.comnd.keyword(kRemoteTable, kRemoteHelp, which)) return false;
  std::array<uint8_t, CommandLine::kSize> text{};
  uint8_t n = 0;
  if (!p_.comnd.text(text, kRemoteTextHelp, n)) return false;
  std::span<const uint8_t> argument = std::span(text).first(n);

  const auto letter = static_cast<uint8_t>(which);
  CommandData command;
  bool fits;
  if (letter == kHostCommand) {
    fits = command.set_host(argument);
  } else if (letter == 'C' && !argument.empty()) {
    // Only CWD with a directory asks for a password; a bare CWD takes the last branch and sends
    // none.
    Console& con = p_.platform.console();
    con.out("\n\r");
    con.out(kPasswordPrompt);
    Password password;
    if (!read_password(p_.platform, p_.transfer.interrupt_flag, password)) {
      failed();
      return true;
    }
    fits = command.set_generic(letter, argument, password.bytes());
  } else {
    fits = command.set_generic(letter, argument);
  }
  // argument is a view into text, so the wipe has to wait until set_host or set_generic has read
  // it.
  wipe(text);
  // Decided before the line is taken, so a command that is too long never reaches the port.
  if (!fits) {
    p_.platform.console().out("\r\n");
    p_.platform.console().out(client_text::kTooLong);
    failed();
    return true;
  }

  PortGuard guard(p_.port);
  if (!guard) return true;
  IncomingPacket hint(p_.port, p_.settings);
  p_.transfer.start_exchange(p_.settings);
  RemoteClient client(p_.channel, p_.transfer, p_.settings, p_.display, p_.machines,
                      p_.platform.console());
  // HOST has the value 0 and goes as packet type 'C'. The others go as 'G' with their own letter
  // in the command: DELETE has 'E', and CWD has 'C', so testing for the letter 'C' here would pick
  // the wrong keyword.
  if (!client.remote(letter == kHostCommand ? 'C' : 'G', command)) failed();
  return true;
}

bool ServerCommands::finish_command() {
  if (!p_.comnd.confirm()) return false;
  PortGuard guard(p_.port);
  if (!guard) return true;
  IncomingPacket hint(p_.port, p_.settings);
  p_.transfer.start_exchange(p_.settings);
  RemoteClient client(p_.channel, p_.transfer, p_.settings, p_.display, p_.machines,
                      p_.platform.console());
  if (!client.generic_exchange('F', client_text::kFinishFailed)) failed();
  return true;
}

// False covers both a line that could not be taken and a logout without acknowledgement, so LOGOUT
// and BYE report either as failed.
bool ServerCommands::logout_exchange() {
  PortGuard guard(p_.port);
  if (!guard) return false;
  IncomingPacket hint(p_.port, p_.settings);
  p_.transfer.start_exchange(p_.settings);
  RemoteClient client(p_.channel, p_.transfer, p_.settings, p_.display, p_.machines,
                      p_.platform.console());
  return client.generic_exchange('L', client_text::kLogoutFailed);
}

bool ServerCommands::logout_command() {
  if (!p_.comnd.confirm()) return false;
  if (!logout_exchange()) failed();
  return true;
}

bool ServerCommands::bye_command() {
  if (!p_.comnd.confirm()) return false;
  // The program ends only once the server has acknowledged.
  if (logout_exchange())
    p_.request_exit();
  else
    failed();
  return true;
}

}  // namespace tolvar
