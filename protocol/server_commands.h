// The commands of server mode and of the client of a server: SERVER, GET,
// REMOTE (CWD, DELETE, DIRECTORY, HELP, HOST, SPACE, TYPE), FINISH, LOGOUT
// and BYE. Each parses its fields with COMND, takes the line for its run
// and hands the exchange to the server or the client machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "parser/comnd.h"
#include "parser/run_outcome.h"
#include "files/transfer_display.h"
#include "pc/platform.h"
#include "pc/serial_port.h"
#include "protocol/packet_channel.h"
#include "protocol/remote_request.h"
#include "protocol/server.h"
#include "protocol/transfer_machines.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

// A password typed without echo, in a buffer that is wiped when it goes.
class Password {
 public:
  static constexpr size_t kMax = CommandData::kMaxCounted;
  Password() = default;
  ~Password() { wipe(bytes_); }
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  std::span<const uint8_t> bytes() const { return {bytes_.data(), length_}; }
  bool push(uint8_t c) {
    if (length_ == kMax) return false;
    bytes_[length_++] = c;
    return true;
  }
  bool pop() {
    if (length_ == 0) return false;
    bytes_[--length_] = 0;
    return true;
  }
  void clear() {
    wipe(bytes_);
    length_ = 0;
  }

 private:
  std::array<uint8_t, kMax> bytes_{};
  size_t length_ = 0;
};

// Reads a password from the keyboard, showing nothing of it: Enter ends
// it; Backspace, DEL, Del and cursor-left take back the last character
// (the bell when there is none); Ctrl-U starts again with the prompt
// shown anew; other keys without a character are ignored. False when the
// user gave up (Ctrl-C typed, or the interrupt flag 'C' from outside) or
// the keyboard's input ended: nothing is sent.
bool read_password(Platform& platform, const uint8_t& interrupt_flag, Password& password);

// The server's request lines as console text, one line each.
class ConsoleServerLog : public ServerLog {
 public:
  explicit ConsoleServerLog(Console& console) : console_(console) {}
  void served(std::string_view line) override {
    console_.out("\r\n");
    console_.out(line);
  }

 private:
  Console& console_;
};

class ServerCommands {
 public:
  struct Parts {
    Comnd& comnd;
    Platform& platform;
    Settings& settings;
    SerialPort& port;
    TransferState& transfer;
    PacketChannel& channel;
    TransferDisplay& display;
    TransferMachines& machines;
    // Where the server writes one line per request; nothing when null.
    ServerLog* server_log;
    // BYE ends the program as EXIT does.
    std::function<void()> request_exit;
    // Where a client command that fails without a transfer says so (a
    // transfer's end is recorded by the display); nothing when null.
    RunOutcome* outcome = nullptr;
  };
  explicit ServerCommands(Parts parts) : p_(std::move(parts)) {}

  bool server_command();
  bool get_command();
  bool remote_command();
  bool finish_command();
  bool logout_command();
  bool bye_command();

 private:
  // LOGOUT and BYE share this; true when the server acknowledged.
  bool logout_exchange();
  void failed() {
    if (p_.outcome != nullptr) p_.outcome->failed();
  }

  Parts p_;
};

}  // namespace tolvar
