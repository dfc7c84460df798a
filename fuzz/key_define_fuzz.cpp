// Fuzzes the texts of SET KEY and DEFINE through the command interpreter,
// and what CONNECT sends for the keys so defined.
//
// Input: records separated by newlines; a record's first byte chooses:
//   0: SET KEY SCAN (bytes 1-2 the code, high byte first), the rest the
//      definition string;
//   1: DEFINE with the rest as its text;
//   2: SHOW KEY, answered with the key of bytes 1-2.
// After the commands a CONNECT presses every defined key (keypad + aside,
// which is always the mode line's): what goes out on the line must be the
// stored definitions, in order, and the tables keep to their fixed room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command/program.h"
#include "fuzz/line_fuzz.h"
#include "pc/key_definitions.h"
#include "tests/support/test_platform.h"

namespace {

using tolvar::testing::TestPlatform;

// When CONNECT first waits for a key, the harness presses every defined
// key (through the definitions as they stand then) and the escape command
// that ends the connection (the escape character as the commands left
// it); what the keys should send is noted, with the port's parity as the
// commands left it (DO IBM sets MARK).
class KeyPlatform : public tolvar::fuzzing::BreakingPlatform {
 public:
  explicit KeyPlatform(std::string dir) : BreakingPlatform(std::move(dir)) {}
  void watch(const tolvar::KeyDefinitions& keys, const tolvar::Settings& settings,
             const tolvar::SerialPort& port) {
    keys_ = &keys;
    settings_ = &settings;
    port_ = &port;
  }
  void wait(std::optional<tolvar::Millis> deadline) override {
    if (keys_ != nullptr && !pressed_ && connect_waiting()) {
      pressed_ = true;
      // With the escape character NUL, a key of ASCII 0 (a function or
      // cursor key) is the escape character, not its definition.
      nul_escape_ = settings_->escape == 0;
      sent_before_ = memory_line("/dev/ttyS0").sent().size();
      for (uint16_t code : keys_->key_codes()) {
        const uint8_t scan = code & 0xFF;
        if (scan == kKeypadPlus) continue;  // always the mode line's
        auto def = keys_->look_up(code);
        if (!def) abort();  // a listed key without its definition
        for (uint8_t ch : *def) expected_.push_back(static_cast<char>(port_->apply_parity(ch)));
        test_console().press({0, scan, static_cast<uint8_t>(code >> 8)});
      }
      // The escape character as SET ESCAPE left it, then C.
      test_console().type(std::string{static_cast<char>(settings_->escape), 'c'});
      return;
    }
    // A command that never ends by itself gets the user's Ctrl-C after a
    // while (the texts can make any command).
    if (break_when_idle(deadline)) return;
    TestPlatform::wait(deadline);
  }
  // The first look at the signals once CONNECT has taken every key
  // pressed (the next command's line, or the prompt's) is where what the
  // keys sent ends: commands after CONNECT (a GET) send packets of their
  // own.
  void check_signals() override {
    if (pressed_ && !connect_ended_ && !test_console().key_waiting()) {
      connect_ended_ = true;
      sent_after_ = memory_line("/dev/ttyS0").sent().size();
    }
    TestPlatform::check_signals();
  }
  bool pressed() const { return pressed_; }
  bool nul_escape() const { return nul_escape_; }
  // CONNECT waits for its first key: its banner is the last thing shown and
  // the line is open. Text that only looks like the banner (a command's
  // echo, a definition shown, a file name on the transfer screen) is
  // followed by more of the command's own output before it waits.
  bool connect_waiting() {
    static constexpr std::string_view kStart = "\r\n\r\n[Connecting to host, type ";
    static constexpr std::string_view kEnd = " C to return to PC]\r\n\r\n\r\n";
    const std::string& out = test_console().output();
    if (!std::string_view(out).ends_with(kEnd)) return false;
    const size_t start = out.rfind(kStart);
    return start != std::string::npos && out.size() - start < kStart.size() + kEnd.size() + 16 &&
           memory_line("/dev/ttyS0").is_open();
  }
  const std::string& expected() const { return expected_; }
  // What the line got from the keys pressed here (a key that SHOW KEY did
  // not take may have sent something before).
  std::string sent_for_pressed() {
    const std::string& sent = memory_line("/dev/ttyS0").sent();
    const size_t end = connect_ended_ ? sent_after_ : sent.size();
    return sent.substr(sent_before_, end - sent_before_);
  }

 private:
  static constexpr uint8_t kKeypadPlus = 78;
  const tolvar::KeyDefinitions* keys_ = nullptr;
  const tolvar::Settings* settings_ = nullptr;
  const tolvar::SerialPort* port_ = nullptr;
  bool pressed_ = false;
  bool nul_escape_ = false;
  std::string expected_;
  size_t sent_before_ = 0;
  bool connect_ended_ = false;
  size_t sent_after_ = 0;
};

// Drive C: of every run: one directory for the fuzzing process (in
// memory where there can be), removed when it ends.
const std::string& work_dir() {
  static const std::string dir = tolvar::fuzzing::fuzz_root("keys").string();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (work_dir().empty()) return 0;
  KeyPlatform platform(work_dir());
  tolvar::Program program(platform, {});
  platform.watch(program.keys(), program.settings(), program.port());

  std::string commands;
  size_t start = 0;
  int records = 0;
  while (start < size && records < 64) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    std::string rec;
    for (size_t i = start; i < end; ++i)
      if (data[i] != '\r') rec.push_back(static_cast<char>(data[i]));
    start = end + 1;
    ++records;
    if (rec.empty()) continue;
    const uint8_t op = static_cast<uint8_t>(rec[0]) % 3;
    const uint8_t b1 = rec.size() > 1 ? static_cast<uint8_t>(rec[1]) : 0;
    const uint8_t b2 = rec.size() > 2 ? static_cast<uint8_t>(rec[2]) : 0;
    if (op == 0) {
      const unsigned code = (unsigned{b1} << 8 | b2) & 0x7FF;  // Shift, Ctrl, Alt and a scan code
      commands += "set key scan " + std::to_string(code == 0 ? 1 : code) + "\r";
      commands += (rec.size() > 3 ? rec.substr(3) : std::string()) + "\r";
    } else if (op == 1) {
      commands += "define " + rec.substr(1) + "\r";
    } else {
      commands += "show key\r";
      platform.test_console().press({0, b1, static_cast<uint8_t>(b2 & 7)});
    }
  }
  commands += "connect\r";
  program.take_stack().push_text(reinterpret_cast<const uint8_t*>(commands.data()),
                                 commands.size());
  try {
    program.run();
  } catch (const TestPlatform::Terminated&) {
    return 0;
  } catch (const TestPlatform::Stalled&) {
    abort();  // a wait that nothing could end
  }

  const tolvar::KeyDefinitions& keys = program.keys();
  if (keys.key_count() > tolvar::KeyDefinitions::kMaxKeys) abort();
  if (keys.text_used() > tolvar::KeyDefinitions::kTextSize) abort();
  // A command's text may have ended CONNECT's command line early; when
  // CONNECT ran, the keys sent their definitions and nothing else.
  if (platform.pressed() && !platform.nul_escape() &&
      platform.sent_for_pressed() != platform.expected())
    abort();
  const tolvar::MacroTable& macros = program.macros();
  if (macros.count() > tolvar::MacroTable::kMaxDefines) abort();
  size_t bodies = 0;
  for (int i = 0; i <= macros.count(); ++i)
    bodies += 1 + macros.body(static_cast<uint16_t>(i)).size();
  if (bodies > tolvar::MacroTable::kBodyStorage) abort();
  return 0;
}
