// Fuzzes the display path with the Heath-19 emulator and the roll-back keys.
// The first byte chooses the set-up; every 0FFh byte after it is taken as a
// paging key (the next byte says which). Whatever comes, the emulator must
// keep to its area: line 25 and the columns beyond the area stay untouched
// and the cursor stays inside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pc/screen.h"
#include "terminal/heath19.h"
#include "terminal/rollback.h"

namespace {

class Hooks : public tolvar::TerminalHooks {
 public:
  void port_output(uint8_t) override {}
  void bell(uint16_t) override {}
  void log_char(uint8_t) override {}
  void printer_char(uint8_t) override {}
  void dos_display(uint8_t) override {}
};

constexpr tolvar::Cell kOutside{'#', 0x1F};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using tolvar::Screen;
  const uint8_t setup = data[0];
  const int widths[] = {80, 40, 79, 1};
  const int width = widths[setup & 3];
  const int rows = (setup & 4) ? 24 : 1 + (setup >> 3) % 24;

  Screen screen;
  tolvar::Rollback rollback;
  Hooks hooks;
  tolvar::Heath19 emu(screen, rollback, hooks);
  for (int r = 0; r < Screen::kRows; ++r)
    for (int c = 0; c < Screen::kCols; ++c)
      if (r >= rows || c >= width) screen.put(r, c, kOutside);
  emu.params().rows = rows;
  emu.params().debug = setup & 0x80;
  emu.params().local_echo = setup & 0x40;
  emu.start(width, false);

  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      emu.roll(static_cast<tolvar::RollKey>(data[++i] % 6));
    } else {
      emu.display(data[i]);
    }
    if (emu.row() < 0 || emu.row() >= rows || emu.col() < 0 || emu.col() >= width) abort();
  }
  for (int r = 0; r < Screen::kRows; ++r)
    for (int c = 0; c < Screen::kCols; ++c)
      if ((r >= rows || c >= width) && !(screen.cell(r, c) == kOutside)) abort();
  return 0;
}
