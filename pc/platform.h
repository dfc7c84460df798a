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

namespace tolvar {

using Millis = int64_t;  // milliseconds on the monotonic clock

class Platform {
 public:
  virtual ~Platform() = default;

  virtual Console& console() = 0;
  virtual Drives& drives() = 0;

  // The DOS major version the logic chooses its behaviour by (0 for 1.x).
  virtual int dos_major_version() const { return 2; }
  // An environment value (PATH, SHELL), or nothing when it is not set.
  virtual std::optional<std::string> environment(std::string_view name) const = 0;

  // The monotonic clock.
  virtual Millis now() const = 0;
  // The one wait of the program: blocks until a key is queued, the
  // deadline (on now()'s clock) passes or keyboard input has ended, and
  // services the serial lines meanwhile. Brings the display up to date first.
  virtual void wait(std::optional<Millis> deadline) = 0;

  // A key, waiting for it up to the deadline; nothing on time-out or when
  // input has ended.
  std::optional<KeyEvent> read_key(std::optional<Millis> deadline = std::nullopt);

  // Ctrl-C / Ctrl-Break outside line input (SIGINT on Linux) calls this
  // handler, from the program's own waits and output, never asynchronously.
  void set_break_handler(std::function<void()> handler) { break_handler_ = std::move(handler); }
  // Ends the program at once with the terminal restored.
  [[noreturn]] virtual void terminate(int status) = 0;

  // Runs a program with the terminal handed to it; its exit status, or -1
  // when it could not be started.
  virtual int run_program(const std::vector<std::string>& argv) = 0;

 protected:
  void raise_break() {
    if (break_handler_) break_handler_();
  }

 private:
  std::function<void()> break_handler_;
};

}  // namespace tolvar
