// Plain mode: stdin bytes are keystrokes, a newline being Enter; output is
// clean text lines.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "pc/linux/linux_console.h"

namespace tolvar::linux_pc {

namespace {

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed pipe: the text has nowhere to go
    done += static_cast<size_t>(n);
  }
}

class PlainConsole : public LinuxConsole {
 public:
  PlainConsole(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
    flags_ = fcntl(in_, F_GETFL);
    if (flags_ >= 0) fcntl(in_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~PlainConsole() override { shutdown(); }

  Mode mode() const override { return Mode::kPlain; }
  void bell() override {}
  int input_fd() const override { return ended_ ? -1 : in_; }

  void read_input() override {
    unsigned char buf[512];
    for (;;) {
      ssize_t n = read(in_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;  // EAGAIN: nothing more now
      if (n == 0) {
        ended_ = true;
        end_input();
        return;
      }
      for (ssize_t i = 0; i < n; ++i) take_byte(buf[i]);
    }
  }

  void present() override { write_all(out_, text_.take(true)); }
  // The child shares stdin's open file, and with it the non-blocking
  // flag, which most programs do not expect: it reads as it was before.
  void suspend() override {
    present();
    if (flags_ >= 0) fcntl(in_, F_SETFL, flags_);
  }
  void resume() override {
    if (flags_ >= 0 && !shut_) fcntl(in_, F_SETFL, flags_ | O_NONBLOCK);
  }
  void shutdown() override {
    if (shut_) return;
    shut_ = true;
    write_all(out_, text_.take(true));
    if (flags_ >= 0) fcntl(in_, F_SETFL, flags_);
  }

 protected:
  void on_text(uint8_t ch) override {
    text_.put(ch);
    if (ch == '\n') write_all(out_, text_.take(false));
  }
  void on_erase_to_end() override { text_.erase_to_end(); }

 private:
  void take_byte(uint8_t b) {
    // A newline is Enter; CR LF counts once.
    if (b == '\n' && last_cr_) {
      last_cr_ = false;
      return;
    }
    last_cr_ = b == '\r';
    if (b == '\n' || b == '\r') {
      push_key(KeyEvent{'\r', 0x1C, 0});
      return;
    }
    push_key(key_of_ascii(b));
  }

  int in_;
  int out_;
  bool ended_ = false;
  bool last_cr_ = false;
  bool shut_ = false;
  int flags_ = -1;
  PlainText text_;
};

}  // namespace

std::unique_ptr<LinuxConsole> make_plain_console(int in_fd, int out_fd) {
  return std::make_unique<PlainConsole>(in_fd, out_fd);
}

std::unique_ptr<LinuxConsole> make_console() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return make_curses_console();
  return make_plain_console(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace tolvar::linux_pc
