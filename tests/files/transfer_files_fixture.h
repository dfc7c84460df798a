// What the tests of the transfer's files share: a drive C: and a drive B:
// in directories of their own on the test file layer, settings, a
// recording display and a TransferFiles over them.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "files/transfer_files.h"
#include "pc/test_console.h"
#include "tests/support/file_contents.h"
#include "tests/support/recording_display.h"
#include "tests/support/test_file_system.h"
#include "tests/support/test_platform.h"

namespace tolvar::transfer_files_testing {

namespace fs = std::filesystem;
using testing::RecordingTransferDisplay;
using testing::TempDir;
using testing::TestFileSystem;

using ::tolvar::testing::read_file;

inline std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
  return s;
}

inline FileControlBlock fcb_of(std::string_view text, uint8_t drive = 0) {
  FileControlBlock f;
  f.drive = drive;
  f.name = *name83_of(text);
  return f;
}

struct Fixture {
  TempDir dir;
  TempDir other;
  Drives drives{dir.str()};
  TestFileSystem files{drives};
  Settings settings;
  RecordingTransferDisplay display;
  TestConsole console;
  TransferFiles tf{files, settings, display, console, 2};

  Fixture() { drives.map('B', other.str()); }

  // Receives one file: creates it from the header, writes full records and
  // finishes it with the remainder, as the receiver does.
  bool receive(std::string_view header, const std::string& bytes) {
    if (!tf.create_received_file(header)) return false;
    size_t full = bytes.size() / 128 * 128;
    for (size_t i = 0; i < full; i += 128)
      if (!tf.write_record(std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + i, 128)))
        return false;
    return tf.finish_received_file(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()) + full, bytes.size() - full));
  }
};

}  // namespace tolvar::transfer_files_testing
