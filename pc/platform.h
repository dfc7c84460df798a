// Everything the program asks of the machine it runs on. Tolvar-MS's logic
// sees only this interface; pc/linux/ implements it, and the tests have
// their own implementation with a scripted console and a fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console.h"
#include "pc/drives.h"
#include "pc/file_system.h"
#include "pc/serial_line.h"

namespace tolvar {

// What may end a command's wait besides the line, a signal and the deadline.
enum class WaitKeys {
  kLineOnly,    // nothing typed: keys stay queued
  kTyped,       // a key: the command reads what is typed (CONNECT, escape command)
  kInterrupts,  // a key where one is typed live: the transfer's interrupt keys
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual Console& console() = 0;
  virtual Drives& drives() = 0;
  // The files, the drives' 8.3 view and the printer.
  virtual FileSystem& files() = 0;

  // The DOS major version the logic chooses its behaviour by (0 for 1.x).
  virtual int dos_major_version() const { return 2; }
  // An environment value (PATH, SHELL), or nothing when it is not set.
  virtual std::optional<std::string> environment(std::string_view name) const = 0;

  // The monotonic clock.
  virtual Millis now() const = 0;
  // The one wait of the program, one poll of the keyboard, the serial line
  // and the signals: returns when a key is queued (at once if one is
  // waiting), when data arrived on the line, when the deadline (on now()'s
  // clock) passes or keyboard input has ended. Bytes from the line are
  // passed one by one through the serial port driver's receive handler
  // while it is in place (the line service). Brings the display up to date
  // first.
  virtual void wait(std::optional<Millis> deadline) = 0;
  // The same wait, ended only by line data, a signal or the deadline: keys
  // that arrive are queued, keys already queued do not end it. Without a
  // deadline it lasts until the line or a signal ends it. For the driver's
  // bounded waits and for waits that leave typed-ahead keys alone.
  virtual void wait_for_line(std::optional<Millis> deadline) = 0;

  // The wait of a command that watches the line (rpack's character wait,
  // CONNECT, the escape command, the server loop), one policy for all:
  // returns when line data arrived, a signal was taken, the deadline
  // passed (none: no deadline), or a key is queued that keys_end allows.
  void wait_input(WaitKeys keys, std::optional<Millis> deadline);
  // Whether keys end such a wait and are the command's to read: never for
  // kLineOnly, never once keyboard input has ended (a closed input never
  // spins a wait), and for kInterrupts not on a plain console, whose
  // typed-ahead lines belong to the command loop.
  bool keys_end(WaitKeys keys);
  // A queued key, when keys_end allows it; nothing otherwise.
  std::optional<KeyEvent> poll_key(WaitKeys keys);

  // Looks at the signals and the keyboard without waiting, for work that
  // runs without ever waiting (commands from a command file or macro): a
  // signal that ends the program ends it, SIGINT calls the break handler,
  // keys that arrived are queued, and now and then the display is brought
  // up to date. Cheap enough to call often.
  virtual void check_signals() {}

  // The line a name of --com1 / --com2 stands for: a device path
  // (PATH@SPEED) or pty:COMMAND. One object per name for the platform's
  // life; the driver opens it when it is first used.
  virtual SerialLine& serial_line(const std::string& name) = 0;
  // What a host program the platform starts for a line (pty:) is told of
  // its terminal from now on: the Heath-19 terminal while the emulator is
  // on, the user's own terminal otherwise. The driver says it before it
  // opens a line.
  virtual void set_host_terminal_emulated(bool) {}
  // The receive side that the waits service (the serial port driver).
  void set_line_service(LineService* service) { line_service_ = service; }

  // A key, waiting for it up to the deadline; nothing on time-out or when
  // input has ended.
  std::optional<KeyEvent> read_key(std::optional<Millis> deadline = std::nullopt);

  // Ctrl-C / Ctrl-Break outside line input (SIGINT on Linux) calls this
  // handler, from the program's own waits and output, never asynchronously.
  void set_break_handler(std::function<void()> handler) { break_handler_ = std::move(handler); }
  // How many times the break handler has been called, so that a wait can
  // tell that a Ctrl-C came while it ran.
  uint64_t breaks() const { return breaks_; }
  // Ends the program at once with the terminal restored.
  [[noreturn]] virtual void terminate(int status) = 0;
  // What must be finished however the program ends (the session log's last
  // record and its Control-Z): terminate() runs it once, before the
  // terminal is restored. It must be short and never wait.
  void set_termination_handler(std::function<void()> handler) {
    termination_handler_ = std::move(handler);
  }

  // What follows a program that ran on the terminal before the screen is
  // drawn again: at once, or (for one that only prints, like a listing)
  // once a key has been pressed, so that its output can be read first.
  enum class AfterProgram { kDrawAtOnce, kKeyFirst };
  // Runs a program with the terminal handed to it, in the current drive's
  // directory; its exit status, or -1 when it could not be started.
  // argv[0] is the program's path: it is not looked for along PATH.
  virtual int run_program(const std::vector<std::string>& argv, AfterProgram after) = 0;

 protected:
  void raise_break() {
    ++breaks_;
    if (break_handler_) break_handler_();
  }
  // For terminate(): the termination handler, at most once (a terminate()
  // from inside it goes straight on to the end).
  void finish_before_termination() {
    std::function<void()> handler = std::move(termination_handler_);
    termination_handler_ = nullptr;
    if (handler) handler();
  }
  LineService* line_service() const { return line_service_; }
  // Takes what the line has received now; true when anything arrived.
  bool service_line() { return line_service_ != nullptr && line_service_->service(); }

 private:
  std::function<void()> break_handler_;
  std::function<void()> termination_handler_;
  LineService* line_service_ = nullptr;
  uint64_t breaks_ = 0;
};

}  // namespace tolvar
