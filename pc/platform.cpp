#include "pc/platform.h"

namespace tolvar {

std::optional<KeyEvent> Platform::read_key(std::optional<Millis> deadline) {
  Console& con = console();
  for (;;) {
    // Typed-ahead keys do not keep a signal waiting.
    check_signals();
    if (auto k = con.poll_key()) return k;
    if (con.input_ended()) return std::nullopt;
    if (deadline && now() >= *deadline) return std::nullopt;
    wait(deadline);
  }
}

}  // namespace tolvar
