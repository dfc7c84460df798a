/*
 * Builds key reads and command waits on the virtual console(), now(), wait() and wait_for_line();
 * keys_end() decides whether typed keys count.
 */
#include "pc/platform.h"

namespace tolvar {

std::optional<KeyEvent> Platform::read_key(std::optional<Millis> deadline) {
  Console& con = console();
  for (;;) {
    // Polled first, so a key already queued is returned even after the deadline or the end of
    // input.
    if (auto k = con.poll_key()) return k;
    if (con.input_ended()) return std::nullopt;
    if (deadline && now() >= *deadline) return std::nullopt;
    wait(deadline);
  }
}

bool Platform::keys_end(WaitKeys keys) {
  Console& con = console();
  if (keys == WaitKeys::kLineOnly || con.input_ended()) return false;
  return keys == WaitKeys::kTyped || !con.plain();
}

std::optional<KeyEvent> Platform::poll_key(WaitKeys keys) {
  if (!keys_end(keys)) return std::nullopt;
  return console().poll_key();
}

void Platform::wait_input(WaitKeys keys, std::optional<Millis> deadline) {
  // With a queued key that the command may not read, wait() would return at once and the command's
  // loop would spin.
  if (keys_end(keys))
    wait(deadline);
  else
    wait_for_line(deadline);
}

}  // namespace tolvar
