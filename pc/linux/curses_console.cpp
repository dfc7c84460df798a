// Screen mode: the 25 x 80 screen model drawn with curses at the top left
// of a real terminal, keys decoded through terminfo.
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <string>
#include <string_view>

#include "pc/linux/cp437.h"
#include "pc/linux/key_map.h"
#include "pc/linux/linux_console.h"
#include "pc/linux/signals.h"

// After the program's own headers, and without curses's function macros.
#define NCURSES_NOMACROS
#include <curses.h>

namespace tolvar::linux_pc {

namespace {

class CursesConsole : public LinuxConsole {
 public:
  // On standard input and output, or on `tty_fd` (the controlling terminal
  // when standard input and output are the line) when it is not -1.
  explicit CursesConsole(int tty_fd) {
    // A terminal that cannot place the cursor gets plain text instead.
    if (!can_address()) return;
    if (tty_fd >= 0) {
      in_fd_ = out_fd_ = tty_fd;
      in_file_ = fdopen(tty_fd, "r");
      out_file_ = fdopen(dup(tty_fd), "w");
      if (in_file_ == nullptr || out_file_ == nullptr) return;
    }
    Signals::install(out_fd_);
    // Keep the escape sequences of keys apart from a typed ESC quickly.
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
    use_extended_names(TRUE);  // the modified keys are extended capabilities
    screen_ = newterm(nullptr, out_file_, in_file_);
    if (screen_ == nullptr) return;
    set_term(screen_);
    if (const char* cup = tigetstr("cup"); cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      return;
    }
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    // A picture goes out whole: without this, curses stops to look for
    // typed keys between rows and writes each row on its own.
    typeahead(-1);
    unicode_ = MB_CUR_MAX > 1;
    build_key_map();
    // A crash leaves full-screen mode and shows the cursor again.
    std::string crash;
    if (const char* s = tigetstr("rmcup"); s != nullptr && s != reinterpret_cast<char*>(-1))
      crash += s;
    if (const char* s = tigetstr("cnorm"); s != nullptr && s != reinterpret_cast<char*>(-1))
      crash += s;
    Signals::set_crash_text(crash.c_str());
    open_ = true;
    redraw_all();
  }
  ~CursesConsole() override {
    shutdown();
    if (in_file_ != nullptr && in_file_ != stdin) std::fclose(in_file_);
    if (out_file_ != nullptr && out_file_ != stdout) std::fclose(out_file_);
  }

  bool ok() const { return open_; }

  // TERM names a terminal that may be drawn on: set, and not "dumb" (whose
  // description the library takes, with no way to place the cursor).
  static bool can_address() {
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != 0 && std::string_view(term) != "dumb";
  }
  Mode mode() const override { return Mode::kScreen; }
  void bell() override { pending_bell_ = true; }
  // Not while the key queue is full: the input waits in the system.
  int input_fd() const override { return key_queue_full() ? -1 : in_fd_; }

  void read_input() override {
    if (!open_) return;
    while (!key_queue_full()) {
      wint_t wc;
      int r = wget_wch(stdscr, &wc);
      if (r == ERR) return;
      if (r == KEY_CODE_YES) {
        if (wc == KEY_RESIZE) {
          on_resize();
          continue;
        }
        auto it = keys_.find(static_cast<int>(wc));
        if (it != keys_.end()) push_key(it->second);
        continue;
      }
      take_char(wc);
    }
  }

  void on_resize() override {
    if (!open_) return;
    struct winsize ws;
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resize_term(ws.ws_row, ws.ws_col);
    redraw_all();
  }

  // The host's bytes go straight to the terminal, after what curses still
  // holds; the picture is left as it is meanwhile.
  bool begin_pass_through() override {
    if (!open_) return false;
    present();
    passing_ = true;
    return true;
  }
  void pass_through(std::string_view bytes) override {
    if (!passing_) return;
    std::fflush(out_file_);
    while (!bytes.empty()) {
      ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // What the host may have left set (colours, a scroll region, a hidden
  // cursor, the cursor keys' mode) is put back, and the screen drawn whole.
  void end_pass_through() override {
    if (!passing_) return;
    std::string reset;
    for (const char* cap : {"sgr0", "cnorm", "smkx"}) {
      const char* s = tigetstr(cap);
      if (s != nullptr && s != reinterpret_cast<char*>(-1)) reset += s;
    }
    if (const char* csr = tigetstr("csr"); csr != nullptr && csr != reinterpret_cast<char*>(-1)) {
      if (const char* s = tiparm(csr, 0, LINES - 1)) reset += s;
    }
    pass_through(reset);
    passing_ = false;
    redraw_all();
  }

  void present() override {
    if (!open_) return;
    if (passing_) {
      if (pending_bell_) {
        beep();
        pending_bell_ = false;
      }
      return;
    }
    if (LINES < Screen::kRows - 1 || COLS < Screen::kCols) {
      show_too_small();
    } else {
      screen().set_shown_rows(LINES);
      if (too_small_shown_) redraw_all();
      draw_changes();
    }
    if (pending_bell_) {
      beep();
      pending_bell_ = false;
    }
    wrefresh(stdscr);
  }

  void suspend() override {
    if (!open_) return;
    def_prog_mode();
    endwin();
  }
  void clear_handed_over() override {
    if (!open_) return;
    const char* clear = tigetstr("clear");
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) putp(clear);
    fflush(stdout);
  }
  void resume() override {
    if (!open_) return;
    reset_prog_mode();
    // The window may have changed size while the child had it.
    on_resize();
    present();
  }
  void shutdown() override {
    if (!open_) return;
    open_ = false;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }

 private:
  // A key code that no sequence is bound to yet. The terminal description's
  // extended keys (kpZRO, kUP5, ...) have codes above KEY_MAX too: a code
  // shared with one of them would make two keys one.
  static int free_code(int& next) {
    for (;; ++next) {
      char* bound = keybound(next, 0);
      if (bound == nullptr) return next++;
      std::free(bound);
    }
  }

  void build_key_map() {
    int n = 0;
    const KeyMapping* table = key_mappings(&n);
    int next_code = KEY_MAX + 1;
    for (int i = 0; i < n; ++i) {
      const char* s = tigetstr(table[i].cap);
      if (s != nullptr && s != reinterpret_cast<char*>(-1)) {
        int code = key_defined(s);
        if (code > 0) {
          keys_.emplace(code, table[i].key);
          continue;
        }
      }
      // A key the terminal description leaves out is still known by the
      // sequence xterm-style terminals send for it.
      std::string seq = xterm_sequence(table[i].cap);
      if (seq.empty()) continue;
      int code = key_defined(seq.c_str());
      if (code <= 0) {
        code = free_code(next_code);
        if (define_key(seq.c_str(), code) != OK) continue;
      }
      keys_.emplace(code, table[i].key);
    }
    // The keypad's standard sequences mean the keypad, whatever the terminal
    // description calls them (or leaves out: then they would type letters).
    for (const auto& [seq, key] : keypad_sequences()) {
      int code = key_defined(seq.c_str());
      if (code == 0) {
        code = free_code(next_code);
        if (define_key(seq.c_str(), code) != OK) continue;
      }
      if (code > 0) keys_[code] = key;
    }
    keys_.emplace(KEY_BACKSPACE, KeyEvent{0x08, scan::kBackspace, 0});
    keys_.emplace(KEY_ENTER, KeyEvent{'\r', scan::kEnter, 0});
  }

  void take_char(wint_t wc) {
    if (wc == 0x1B) {
      // ESC directly followed by a character is that character with Alt.
      wint_t next;
      int r = wget_wch(stdscr, &next);
      if (r == OK && (next == '[' || next == 'O')) {
        take_escape_sequence(static_cast<char>(next));
        return;
      }
      if (r == OK && next >= 0x20 && next < 0x7F) {
        push_key(KeyEvent{0, scan_of_ascii(static_cast<uint8_t>(next)), kAltBit});
        return;
      }
      if (r == KEY_CODE_YES) {
        // ESC before a key's own sequence is that key with Alt.
        auto it = keys_.find(static_cast<int>(next));
        if (it != keys_.end()) {
          KeyEvent k = it->second;
          k.shift |= kAltBit;
          push_key(k);
          return;
        }
      }
      push_key(KeyEvent{0x1B, scan::kEsc, 0});
      if (r == OK) take_char(next);
      return;
    }
    if (wc == 0x7F) {  // the Backspace key of most terminals
      push_key(KeyEvent{0x08, scan::kBackspace, 0});
      return;
    }
    if (wc == 0x08) {  // Ctrl-H, as a PC keyboard gives it
      push_key(KeyEvent{0x08, scan_of_ascii('h'), kCtrlBit});
      return;
    }
    if (wc < 0x80) {
      push_key(key_of_ascii(static_cast<uint8_t>(wc)));
      return;
    }
    // Other characters are typed as their PC character, and stored and
    // shown as that; one the PC cannot show is refused.
    if (auto pc = cp437_of(static_cast<char32_t>(wc)))
      push_key(KeyEvent{*pc, 0, 0});
    else
      bell();
  }

  // ESC and `intro` ([ or O) came together: a sequence the terminal sent
  // for a key the library did not know. It is read to its end and consumed
  // whole, never typed as its letters; alone, it is Alt and the character.
  void take_escape_sequence(char intro) {
    std::string seq(1, intro);
    for (;;) {
      EscapeProgress progress = escape_progress(seq);
      if (progress == EscapeProgress::kComplete) {
        if (auto key = decode_escape_sequence(seq)) push_key(*key);
        return;
      }
      if (progress == EscapeProgress::kBroken) {
        take_char(static_cast<unsigned char>(seq.back()));
        return;
      }
      if (seq.size() >= kMaxSequence) return;  // no key sends so much: dropped
      wint_t next;
      int r = wget_wch(stdscr, &next);
      if (r == KEY_CODE_YES) {
        // A key the library decoded: what came before it was no sequence.
        auto it = keys_.find(static_cast<int>(next));
        if (it != keys_.end()) push_key(it->second);
        return;
      }
      if (r != OK) {
        if (seq.size() == 1)
          push_key(KeyEvent{0, scan_of_ascii(static_cast<uint8_t>(intro)), kAltBit});
        return;  // cut short: what arrived of it is dropped
      }
      if (next > 0x7F) {
        take_char(next);
        return;
      }
      seq += static_cast<char>(next);
    }
  }

  void put_cell(int row, int col, const Cell& c) {
    attr_t attr = A_NORMAL;
    if ((c.attr & 0x70) != 0) attr |= A_REVERSE;
    if ((c.attr & 0x08) != 0) attr |= A_BOLD;
    if (c.attr == 0x01) attr |= A_UNDERLINE;
    if (unicode_) {
      wchar_t w[2] = {static_cast<wchar_t>(kCp437[c.ch]), 0};
      cchar_t cc;
      setcchar(&cc, w, attr, 0, nullptr);
      mvadd_wch(row, col, &cc);
    } else {
      chtype ch = (c.ch >= 0x20 && c.ch < 0x7F) ? c.ch : '?';
      mvaddch(row, col, ch | attr);
    }
  }

  // The screen's rows on the terminal's lines (see Screen::row_shown_at).
  void draw_changes() {
    const Screen& s = screen();
    int cursor_line = s.shown_rows() - 1;  // under the last line when not shown
    for (int line = 0; line < s.shown_rows(); ++line) {
      const int r = s.row_shown_at(line);
      if (r == s.cursor_row()) cursor_line = line;
      for (int c = 0; c < Screen::kCols; ++c) {
        const Cell& cell = s.cell(r, c);
        if (force_ || !(drawn_[line][c] == cell)) {
          put_cell(line, c, cell);
          drawn_[line][c] = cell;
        }
      }
    }
    force_ = false;
    curs_set(s.cursor_visible() ? 1 : 0);
    move(cursor_line, s.cursor_col());
  }

  void redraw_all() {
    too_small_shown_ = false;
    clearok(stdscr, TRUE);
    erase();
    force_ = true;
  }

  void show_too_small() {
    if (too_small_shown_) return;
    too_small_shown_ = true;
    erase();
    std::string msg =
        "Tolvar-MS needs a terminal of at least 80 columns and 24 lines; this one has " +
        std::to_string(COLS) + " x " + std::to_string(LINES) + ". Please make it larger.";
    int row = 0;
    for (size_t i = 0; i < msg.size() && row < LINES; i += static_cast<size_t>(COLS), ++row)
      mvaddnstr(row, 0, msg.c_str() + i, COLS);
  }

  static constexpr size_t kMaxSequence = 32;

  int in_fd_ = STDIN_FILENO;
  int out_fd_ = STDOUT_FILENO;
  FILE* in_file_ = stdin;
  FILE* out_file_ = stdout;
  SCREEN* screen_ = nullptr;
  bool open_ = false;
  bool unicode_ = false;
  bool pending_bell_ = false;
  bool too_small_shown_ = false;
  bool passing_ = false;  // the host's bytes go to the terminal as they are
  bool force_ = true;  // draw every cell at the next present
  std::map<int, KeyEvent> keys_;
  std::array<std::array<Cell, Screen::kCols>, Screen::kRows> drawn_{};
};

}  // namespace

std::unique_ptr<LinuxConsole> make_curses_console(int tty_fd) {
  auto con = std::make_unique<CursesConsole>(tty_fd);
  if (con->ok()) return con;
  if (tty_fd >= 0) return nullptr;
  return make_plain_console(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace tolvar::linux_pc
