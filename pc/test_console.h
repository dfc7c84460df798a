// The test console: keys come from a script, the screen model and the
// console text are there for tests to read.
#pragma once

#include <string>
#include <string_view>

#include "pc/console.h"

namespace tolvar {

class TestConsole : public Console {
 public:
  Mode mode() const override { return Mode::kTest; }
  void bell() override { ++bells_; }

  // Queues typed characters; "\r" is Enter.
  void type(std::string_view text) {
    for (char c : text) push_key(key_of_ascii(static_cast<uint8_t>(c)));
  }
  void press(KeyEvent key) { push_key(key); }
  // After the queued keys, the keyboard has nothing more (like a closed stdin).
  void end_of_input() { end_input(); }

  int bells() const { return bells_; }

  // A console that takes a host's bytes as they are, as the screen console
  // does; what it was given, and whether it is passing them now.
  void allow_pass_through() { pass_through_allowed_ = true; }
  bool begin_pass_through() override {
    passing_ = pass_through_allowed_;
    return passing_;
  }
  void pass_through(std::string_view bytes) override { passed_ += bytes; }
  void end_pass_through() override { passing_ = false; }
  const std::string& passed() const { return passed_; }
  bool passing() const { return passing_; }
  // Every byte written as console text, as written.
  const std::string& output() const { return output_; }
  void clear_output() { output_.clear(); }
  // The console text as the plain console would print it.
  std::string plain_text() { return plain_.take(true); }

 protected:
  void on_text(uint8_t ch) override {
    output_ += static_cast<char>(ch);
    plain_.put(ch);
  }
  void on_erase_to_end() override { plain_.erase_to_end(); }
  void on_clear() override { plain_.end_line(); }

 private:
  int bells_ = 0;
  bool pass_through_allowed_ = false;
  bool passing_ = false;
  std::string passed_;
  std::string output_;
  PlainText plain_;
};

}  // namespace tolvar
