// Plain mode: stdin bytes are keystrokes, a newline being Enter; output is
// clean text lines.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "pc/linux/linux_console.h"
#include "pc/linux/tty_settings.h"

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
  // Standard input is shared with the parent (a shell's terminal, say):
  // its flags are never changed. Reads come after poll says there is input.
  PlainConsole(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
    if (in_ < 0) end_of_input();
  }
  ~PlainConsole() override { shutdown(); }

  Mode mode() const override { return Mode::kPlain; }
  void bell() override {}
  // Not while the key queue is full: the input waits in the system.
  int input_fd() const override { return ended_ || key_queue_full() ? -1 : in_; }

  void read_input() override {
    unsigned char buf[512];
    while (!ended_ && !key_queue_full()) {
      struct pollfd p = {in_, POLLIN, 0};
      int r = poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;  // nothing more now
      if ((p.revents & POLLNVAL) != 0) {
        end_of_input();
        return;
      }
      // Each byte gives at most one key: no more is read than the queue takes.
      size_t room = kKeyQueueSize - keys_queued();
      ssize_t n = read(in_, buf, room < sizeof buf ? room : sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {  // the end, or an input that failed (a terminal hung up)
        end_of_input();
        return;
      }
      for (ssize_t i = 0; i < n; ++i) take_byte(buf[i]);
    }
  }

  void present() override { write_all(out_, text_.take(true)); }
  // The child reads stdin as it is: its flags were never changed.
  void suspend() override { present(); }
  // A terminal in plain mode (TERM=dumb) echoes each line by itself.
  void begin_hidden_input() override {
    struct termios t;
    if (hidden_ || in_ < 0 || !isatty(in_) || tcgetattr(in_, &t) != 0) return;
    if ((t.c_lflag & ECHO) == 0) return;
    shown_ = t;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden_ = tcsetattr(in_, TCSANOW, &t) == 0;
  }
  void end_hidden_input() override {
    if (!hidden_) return;
    hidden_ = false;
    tcsetattr(in_, TCSANOW, &shown_);
  }
  void shutdown() override {
    end_hidden_input();
    if (shut_) return;
    shut_ = true;
    write_all(out_, text_.take(true));
  }

 protected:
  // Piped input is read ahead of the commands it holds.
  bool keys_in_order() const override { return true; }
  void on_text(uint8_t ch) override {
    text_.put(ch);
    if (ch == '\n') write_all(out_, text_.take(false));
  }
  void on_erase_to_end() override { text_.erase_to_end(); }
  void on_clear() override {
    text_.end_line();
    write_all(out_, text_.take(false));
  }

 private:
  void end_of_input() {
    ended_ = true;
    end_input();
  }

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
  bool hidden_ = false;
  struct termios shown_ {};
  PlainText text_;
};

}  // namespace

std::unique_ptr<LinuxConsole> make_plain_console(int in_fd, int out_fd) {
  return std::make_unique<PlainConsole>(in_fd, out_fd);
}

namespace {

// Whether fd is this process's controlling terminal.
bool is_controlling_terminal(int fd) {
  return isatty(fd) && tcgetsid(fd) != -1;
}

std::unique_ptr<LinuxConsole> console_beside_line() {
  if (!is_controlling_terminal(STDIN_FILENO) && !is_controlling_terminal(STDOUT_FILENO)) {
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (tty >= 0) {
      // Our own open of the terminal: blocking writes suit curses.
      fcntl(tty, F_SETFL, fcntl(tty, F_GETFL) & ~O_NONBLOCK);
      if (auto con = make_curses_console(tty)) return con;
    }
  }
  // Text written to the line would go to the partner as if it were data.
  bool err_is_line =
      tty::same_file(STDERR_FILENO, STDIN_FILENO) || tty::same_file(STDERR_FILENO, STDOUT_FILENO);
  return make_plain_console(-1, err_is_line ? -1 : STDERR_FILENO);
}

}  // namespace

std::unique_ptr<LinuxConsole> make_console(bool stdio_is_line) {
  if (stdio_is_line) return console_beside_line();
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return make_curses_console();
  return make_plain_console(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace tolvar::linux_pc
