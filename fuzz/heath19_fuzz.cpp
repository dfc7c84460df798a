// Fuzzes the display path with the Heath-19 emulator and the roll-back keys.
// The first byte chooses the set-up. Every 0FEh byte after it ends a read
// of the line, and every 0FFh byte is a paging key (the next byte says
// which); after the first four keys an 0FFh only ends a read, since a key
// such as Home pages a thousand times.
//
// Whatever comes, the emulator must keep to its area: line 25 and the
// columns beyond the area stay untouched and the cursor stays inside. The
// same characters go to a second emulator one at a time, against whole
// reads to the first (CONNECT's way, which takes whole sequences and runs
// of text at once): after every read both must have the same screen,
// cursor and state, and have sent the same replies and bells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/screen.h"
#include "terminal/heath19.h"
#include "terminal/rollback.h"

namespace {

constexpr tolvar::Cell kOutside{'#', 0x1F};

// The reply is recorded, and shown too under local echo as the display
// path shows it.
class Hooks : public tolvar::TerminalHooks {
 public:
  void reply(uint8_t c) override {
    sent.push_back(static_cast<char>(c));
    if (echo_to != nullptr) echo_to->display(c);
  }
  void bell(uint16_t) override { ++bells; }

  std::string sent;
  int bells = 0;
  tolvar::Heath19* echo_to = nullptr;
};

// One emulator on a screen of its own, the cells outside its area marked.
struct Side {
  Side(int width, int rows, uint8_t setup) : emu(screen, rollback, hooks) {
    for (int r = 0; r < tolvar::Screen::kRows; ++r)
      for (int c = 0; c < tolvar::Screen::kCols; ++c)
        if (r >= rows || c >= width) screen.put(r, c, kOutside);
    emu.params().rows = rows;
    emu.params().debug = setup & 0x80;
    if (setup & 0x40) hooks.echo_to = &emu;
    emu.start(width, false);
  }
  tolvar::Screen screen;
  tolvar::Rollback rollback;
  Hooks hooks;
  tolvar::Heath19 emu;
};

bool same(const Side& a, const Side& b) {
  // A row's cells lie together, two bytes each.
  static_assert(sizeof(tolvar::Cell) == 2);
  for (int r = 0; r < tolvar::Screen::kRows; ++r)
    if (std::memcmp(&a.screen.cell(r, 0), &b.screen.cell(r, 0),
                    sizeof(tolvar::Cell) * tolvar::Screen::kCols) != 0)
      return false;
  return a.emu.row() == b.emu.row() && a.emu.col() == b.emu.col() && a.emu.attr() == b.emu.attr() &&
         a.emu.insert_mode() == b.emu.insert_mode() && a.emu.wrap() == b.emu.wrap() &&
         a.emu.state() == b.emu.state() && a.hooks.sent == b.hooks.sent &&
         a.hooks.bells == b.hooks.bells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using tolvar::Screen;
  const uint8_t setup = data[0];
  const int widths[] = {80, 40, 79, 1};
  const int width = widths[setup & 3];
  const int rows = (setup & 4) ? 24 : 1 + (setup >> 3) % 24;

  Side whole(width, rows, setup);
  Side single(width, rows, setup);
  auto inside = [&](const Side& s) {
    return s.emu.row() >= 0 && s.emu.row() < rows && s.emu.col() >= 0 && s.emu.col() < width;
  };

  size_t run = 1;  // the start of the read not yet shown
  int keys_left = 4;
  auto show_read = [&](size_t end) {
    if (end > run)
      whole.emu.display(std::string_view(reinterpret_cast<const char*>(data + run), end - run));
    for (size_t j = run; j < end; ++j) {
      single.emu.display(data[j]);
      if (!inside(single)) abort();
    }
    if (!inside(whole) || !same(whole, single)) abort();
  };
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFE || (data[i] == 0xFF && keys_left == 0)) {
      show_read(i);
      run = i + 1;
    } else if (data[i] == 0xFF && i + 1 < size) {
      --keys_left;
      show_read(i);
      const auto key = static_cast<tolvar::RollKey>(data[++i] % 6);
      whole.emu.roll(key);
      single.emu.roll(key);
      run = i + 1;
      if (!same(whole, single)) abort();
    }
  }
  show_read(size);
  for (int r = 0; r < Screen::kRows; ++r)
    for (int c = 0; c < Screen::kCols; ++c)
      if ((r >= rows || c >= width) && !(whole.screen.cell(r, c) == kOutside)) abort();
  return 0;
}
