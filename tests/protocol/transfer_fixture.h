// What the sender and receiver tests share: a drive in a temporary
// directory, the file layer over it, the settings, the transfer state, a
// recording display and a scripted partner.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/transfer_files.h"
#include "pc/test_console.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"
#include "tests/support/recording_display.h"
#include "tests/support/scripted_channel.h"
#include "tests/support/test_file_system.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {

// Our Send-Init fields with the defaults, and the partner's answer.
inline constexpr const char* kInit = "~- @-#Y1~";

struct TransferFixture {
  TempDir dir;
  Drives drives{dir.str()};
  TestFileSystem files{drives};
  Settings settings = described_settings();
  TransferState state;
  RecordingTransferDisplay display;
  TestConsole console;
  TransferFiles tf{files, settings, display, console, 2};
  std::unique_ptr<ScriptedChannel> channel;

  void script(std::vector<std::string> lines) {
    channel = std::make_unique<ScriptedChannel>(state, std::move(lines));
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.path() / name); }
  // The script went as it should, line by line.
  void expect_script_followed() const {
    EXPECT_EQ(channel->transcript(), channel->script());
    EXPECT_FALSE(channel->ran_past_end());
  }
};

}  // namespace tolvar::testing
