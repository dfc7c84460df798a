// A screen, its roll-back and a Heath-19 emulator wired to hooks that record
// everything the emulator hands outside.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/screen.h"
#include "terminal/heath19.h"
#include "terminal/rollback.h"

namespace tolvar::test {

class RecordingHooks : public TerminalHooks {
 public:
  void reply(uint8_t c) override { sent += static_cast<char>(c); }
  void bell(uint16_t tone) override { bells.push_back(tone); }

  std::string sent;
  std::vector<uint16_t> bells;
};

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() { emu.start(Screen::kCols, false); }

  void feed(const std::string& bytes) { emu.display(bytes); }

  // Rows 0-23 read "r00" ... "r23"; line 25 reads "status".
  void prefill() {
    for (int r = 0; r < 24; ++r) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "r%02d", r);
      put_text(r, 0, buf);
    }
    put_text(Screen::kMessageRow, 0, "status");
  }

  void put_text(int row, int col, const std::string& text, uint8_t attr = kAttrNormal) {
    for (char c : text) screen.put(row, col++, Cell{static_cast<uint8_t>(c), attr});
  }

  std::vector<std::string> rows_text() const {
    std::vector<std::string> out;
    for (int r = 0; r < Screen::kRows; ++r) out.push_back(screen.row_text(r));
    return out;
  }

  Screen screen;
  Rollback rollback;
  RecordingHooks hooks;
  Heath19 emu{screen, rollback, hooks};
};

}  // namespace tolvar::test
