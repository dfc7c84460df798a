// Fuzzes the receiving machine with whatever a partner may send: a run of
// packets (type, sequence, data) in any order. It must end, and it may
// create files only in its own directory: upper-case 8.3 names, or under
// FILE-NAMES LINUX safe names (no leading ".", no control character).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "files/transfer_display.h"
#include "files/transfer_files.h"
#include "pc/drives.h"
#include "pc/linux/linux_file_system.h"
#include "pc/test_console.h"
#include "protocol/receiver.h"

namespace {

namespace fs = std::filesystem;

class NullDisplay : public tolvar::TransferDisplay {
 public:
  void start() override {}
  void new_file() override {}
  void show_file_name(std::string_view, std::string_view, Direction) override {}
  void update_bytes(uint64_t, uint64_t) override {}
  void show_packet_count(uint16_t) override {}
  void show_retry_count(uint16_t) override {}
  void show_error(std::string_view, InRemote) override {}
  void show_warning(std::string_view, InRemote) override {}
  void show_interrupt_notice(uint8_t) override {}
  void show_non_ascii_warning() override {}
  void clear_warning() override {}
  void show_in_progress(Direction) override {}
  void end_of_transfer(Direction, Outcome) override {}
  void show_debug_packet(Direction, std::span<const uint8_t>, size_t, size_t) override {}
};

// Packets from the input: a type byte, a sequence byte, a length byte and
// that many data bytes; a type of 0 is a failed wait.
class InputChannel : public tolvar::PacketChannel {
 public:
  InputChannel(tolvar::TransferState& t, const uint8_t* data, size_t size)
      : t_(t), data_(data), size_(size) {}
  bool spack(const tolvar::Packet&) override { return ++sent_ < 100000; }
  bool send_error(std::string_view text, uint8_t check_type) override {
    return spack(tolvar::make_packet('E', 0, check_type, text));
  }
  tolvar::Received rpack(uint8_t check_type) override {
    if (pos_ + 3 > size_) {
      t_.protocol_state = 'A';  // the partner went away
      return tolvar::Received::aborted();
    }
    uint8_t type = data_[pos_];
    uint8_t seq = data_[pos_ + 1] % 64;
    size_t n = std::min<size_t>(data_[pos_ + 2] % 92, size_ - pos_ - 3);
    std::span<const uint8_t> field(data_ + pos_ + 3, n);
    pos_ += 3 + n;
    if (type == 0) return tolvar::Received::nothing();
    return tolvar::make_packet(type, seq, type == 'S' ? 1 : check_type, field);
  }

 private:
  tolvar::TransferState& t_;
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int sent_ = 0;
};

const fs::path& work_dir() {
  static const fs::path dir = [] {
    char tmpl[] = "/tmp/tolvar-receiver-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) std::abort();
    return fs::path(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fs::path& dir = work_dir();
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());

  tolvar::Drives drives(dir.string());
  tolvar::linux_pc::LinuxFileSystem files(drives, "");
  tolvar::Settings settings;
  settings.warning = data[0] & 1;
  settings.incomplete_discard = data[0] & 2;
  settings.eof_ctrl_z = data[0] & 4;
  settings.linux_file_names = data[0] & 8;
  tolvar::TransferState state;
  NullDisplay display;
  tolvar::TestConsole console;
  tolvar::TransferFiles tf(files, settings, display, console, 2);
  InputChannel channel(state, data + 1, size - 1);
  tolvar::Receiver receiver(channel, state, settings, display, tf);
  state.protocol_state = 'R';
  receiver.receive_files();
  if (state.protocol_state != 'A' && state.protocol_state != 'C') std::abort();

  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!e.is_regular_file() || tolvar::is_init_file_name(name)) std::abort();
    if (settings.linux_file_names) {
      // Kept as it came, made safe: nothing hidden, no control character.
      if (name.empty() || name.size() > 255 || name.front() == '.') std::abort();
      for (char c : name)
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) == 0x7F) std::abort();
      continue;
    }
    std::optional<tolvar::Name83> n = tolvar::name83_of(name);
    if (!n || tolvar::text_of_name83(*n) != name) std::abort();
  }
  return 0;
}
