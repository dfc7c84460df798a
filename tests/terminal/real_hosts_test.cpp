// Real full-screen programs as hosts: each runs on a pseudo-terminal of 24 x
// 80 with a Heath-19 terminfo entry, and what it writes goes through the
// display path. The same program with the same keys runs in tmux at 80 x 24
// as the reference; after every step the 24 rows of text must match.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/terminal/terminal_fixture.h"

namespace tolvar::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command; its standard output, or nothing on failure.
bool run(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return status == 0;
}

bool on_path(const std::string& program) {
  return run("command -v " + shell_quote(program));
}

std::vector<std::string> split_lines(const std::string& text, size_t count) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (lines.size() < count && std::getline(in, line)) lines.push_back(line);
  lines.resize(count);
  return lines;
}

std::string hex_keys(const std::string& keys) {
  std::string out;
  char buf[4];
  for (unsigned char c : keys) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += std::string(" ") + buf;
  }
  return out;
}

std::string show(const std::vector<std::string>& rows) {
  std::string s;
  for (size_t i = 0; i < rows.size(); ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", static_cast<int>(i));
    s += label + rows[i] + "\n";
  }
  return s;
}

// A row's text, and below it where reverse video is ('r'), if anywhere.
std::string with_mask(const std::string& text, const std::string& mask) {
  if (mask.find('r') == std::string::npos) return text;
  return text + "\n   " + mask;
}

// Hooks of a terminal on a pseudo-terminal master: the identify reply goes
// back to the program.
class PtyHooks : public TerminalHooks {
 public:
  void port_output(uint8_t c) override {
    if (fd >= 0) (void)!write(fd, &c, 1);
  }
  void bell(uint16_t) override {}
  void log_char(uint8_t) override {}
  void printer_char(uint8_t) override {}
  void dos_display(uint8_t) override {}
  int fd = -1;
};

// One program on a pseudo-terminal whose output feeds the emulator.
class PtyTerminal {
 public:
  PtyTerminal() {
    emu.start(Screen::kCols, false);
    // A host's terminfo entry promises automatic margins, so the user
    // turns wrap on as the terminal is set up for it.
    emu.display(std::string_view("\033v"));
  }
  ~PtyTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (hooks.fd >= 0) close(hooks.fd);
  }

  bool spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      clearenv();
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    hooks.fd = master;
    return true;
  }

  void type(const std::string& keys) { (void)!write(hooks.fd, keys.data(), keys.size()); }

  // Feeds the program's output to the display path until it has been quiet
  // for `quiet` (or `limit` has passed).
  void settle(milliseconds quiet, milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      pollfd p{hooks.fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return;
      char buf[4096];
      const ssize_t n = read(hooks.fd, buf, sizeof buf);
      if (n <= 0) return;
      // The terminal loop clears bit 7 of every line character.
      output.append(buf, n);
      for (ssize_t i = 0; i < n; ++i) emu.display(static_cast<uint8_t>(buf[i] & 0x7F));
    }
  }

  // Same form as the reference's rows.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < 24; ++r) {
      std::string mask;
      for (int c = 0; c < Screen::kCols; ++c)
        mask += screen.cell(r, c).attr == kAttrReverse ? 'r' : '.';
      out.push_back(with_mask(screen.row_trimmed(r), mask));
    }
    return out;
  }

  std::string output;  // everything the program wrote

  Screen screen;
  Rollback rollback;
  PtyHooks hooks;
  Heath19 emu{screen, rollback, hooks};

 private:
  pid_t pid_ = -1;
};

// The same program in a private tmux server, 80 x 24, no status line.
class TmuxReference {
 public:
  TmuxReference(const fs::path& dir, const std::string& name) : dir_(dir) {
    socket_ = "tolvar-h19-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
  }
  ~TmuxReference() { run(tmux() + " kill-server"); }

  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::string cmd = tmux() + " -f " + shell_quote((dir_ / "tmux.conf").string()) +
                      " new-session -d -x 80 -y 24 -- env -i";
    for (const std::string& e : env) cmd += " " + shell_quote(e);
    for (const std::string& a : argv) cmd += " " + shell_quote(a);
    return run(cmd);
  }

  void type(const std::string& keys) { run(tmux() + " send-keys -t 0 -H" + hex_keys(keys)); }

  // The pane's rows as text without trailing blanks, each followed by its
  // reverse-video mask ('r' reverse, '.' not) over 80 columns.
  std::vector<std::string> rows() const {
    std::string text;
    run(tmux() + " capture-pane -p -e -N -t 0", &text);
    std::vector<std::string> out;
    bool reverse = false;  // attributes carry over from one line to the next
    for (const std::string& line : split_lines(text, 24)) {
      std::string chars, mask;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
          size_t end = line.find('m', i);
          if (end == std::string::npos) break;
          apply_sgr(line.substr(i + 2, end - i - 2), reverse);
          i = end;
          continue;
        }
        chars += line[i];
        mask += reverse ? 'r' : '.';
      }
      chars.erase(chars.find_last_not_of(' ') + 1);
      mask.resize(Screen::kCols, '.');
      out.push_back(with_mask(chars, mask));
    }
    return out;
  }

 private:
  std::string tmux() const { return "tmux -L " + socket_; }

  static void apply_sgr(const std::string& params, bool& reverse) {
    std::istringstream in(params);
    std::string p;
    if (params.empty()) reverse = false;
    while (std::getline(in, p, ';')) {
      if (p.empty() || p == "0") reverse = false;
      if (p == "7") reverse = true;
      if (p == "27") reverse = false;
    }
  }

  fs::path dir_;
  std::string socket_;
};

struct Step {
  std::string keys;    // typed into both terminals
  std::string expect;  // text that must be on the screen afterwards
};

struct HostCase {
  const char* name;
  std::string term;  // terminfo entry for the emulator's side
  std::vector<std::string> argv;
  std::vector<Step> steps;
  std::vector<std::string> uses;  // sequences the program must have sent
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << c.name;
}

class RealHostTest : public ::testing::TestWithParam<HostCase> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tolvar-hosts-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    if (!on_path("tmux")) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    if (!on_path("tic") || !run("infocmp h19-u"))
      GTEST_SKIP() << "terminfo entry h19-u missing (Debian package ncurses-term)";
    const std::string program = GetParam().argv.front();
    if (!on_path(program)) GTEST_SKIP() << program << " is not installed";
    write_files();
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // A text file to show and edit, and a Heath-19 entry with the terminal's
  // line insert and delete sequences so that programs use them.
  void write_files() {
    std::ofstream text(dir_ / "text.txt");
    for (int i = 1; i <= 120; ++i) {
      text << "line " << i << " of the sample text";
      for (int k = 0; k < i % 7; ++k) text << " word" << k;
      text << "\n";
    }
    text.close();
    std::ofstream(dir_ / "h19-full.src")
        << "h19-full|Heath-19 with line insert and delete and reverse video,\n"
           "\til1=\\EL, dl1=\\EM, il=\\E[%p1%dL, dl=\\E[%p1%dM, rev=\\Ep, sgr0=\\Eq,\n"
           "\tuse=h19-u,\n";
    ASSERT_TRUE(run("tic -o " + shell_quote((dir_ / "terminfo").string()) + " " +
                    shell_quote((dir_ / "h19-full.src").string())));
    fs::create_directories(dir_ / "home");
  }

  std::vector<std::string> argv_in_dir(const std::vector<std::string>& argv) const {
    std::vector<std::string> out;
    for (const std::string& a : argv)
      out.push_back(a == "@FILE" ? (dir_ / "text.txt").string() : a);
    return out;
  }

  fs::path dir_;
};

TEST_P(RealHostTest, ScreenMatchesReferenceTerminal) {
  const HostCase& c = GetParam();
  const std::vector<std::string> argv = argv_in_dir(c.argv);
  const std::vector<std::string> common = {"HOME=" + (dir_ / "home").string(), "LANG=C", "LC_ALL=C",
                                           "PATH=/usr/bin:/bin"};
  std::vector<std::string> pty_env = common;
  pty_env.push_back("TERM=" + c.term);
  pty_env.push_back("TERMINFO=" + (dir_ / "terminfo").string());

  PtyTerminal ours;
  TmuxReference ref(dir_, c.name);
  ASSERT_TRUE(ours.spawn(argv, pty_env));
  std::vector<std::string> ref_env = common;
  ref_env.push_back("TERM=tmux-256color");
  ASSERT_TRUE(ref.start(argv, ref_env));

  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    ours.type(step.keys);
    ref.type(step.keys);
    // Both sides get time to draw; the screens must meet within the limit.
    std::vector<std::string> mine, theirs;
    const auto end = Clock::now() + std::chrono::seconds(10);
    do {
      ours.settle(milliseconds(150), milliseconds(2000));
      mine = ours.rows();
      theirs = ref.rows();
      if (mine == theirs && show(mine).find(step.expect) != std::string::npos) break;
      std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < end);
    ASSERT_EQ(show(mine), show(theirs))
        << c.name << " step " << i << " keys " << hex_keys(step.keys);
    ASSERT_NE(show(mine).find(step.expect), std::string::npos)
        << "step " << i << " expected \"" << step.expect << "\" on\n"
        << show(mine);
  }
  for (const std::string& seq : c.uses)
    EXPECT_NE(ours.output.find(seq), std::string::npos)
        << c.name << " never sent" << hex_keys(seq) << ", so the case does not show it";
}

const HostCase kHosts[] = {
    {"Less",
     "h19-u",
     {"less", "-d", "@FILE"},
     {
         {"", "line 23 of the sample text"},
         {" ", "line 46 of"},
         {"b", "line 1 of"},
         {"jjj", "line 26 of"},
         {"kk", "line 2 of"},
         {"/word5\r", "line 6 of the sample text word0 word1 word2 word3 word4 word5"},
         {"G", "(END)"},
         {"g", "line 1 of"},
     },
     // reverse index, erase to end of line, reverse video, cursor addressing
     {"\033I", "\033K", "\033p", "\033q", "\033Y"}},
    {"VimEditing",
     "h19-full",
     // A Heath-19's cursor keys are ESC and a letter: a short key-code
     // timeout keeps ESC and the next command apart.
     {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "--cmd", "set ttimeout ttimeoutlen=20",
      "@FILE"},
     {
         {"", "line 23 of"},
         {"5G", "line 23 of"},
         {"dd", "line 24 of"},
         {"Onew line above six\033", "new line above six"},
         {"3dd", "3 fewer lines"},
         {"\x06", "line 46 of"},
         {"\x05\x05\x05", "line 50 of"},
         {"\x19\x19", "line 48 of"},
         {":set ruler\r", "25,1"},
         {"ggixy\033", "xyline 1 of"},
         {"A end\033", "end"},
     },
     // insert and delete line, a numeric delete, erase to end of line, clear
     {"\033L", "\033M", "\033[3M", "\033K", "\033E"}},
    {"NanoEditing",
     "h19-full",
     {"nano", "--ignorercfiles", "@FILE"},
     {
         {"", "line 20 of"},
         {"hello ", "hello line 1"},
         {"\x0b", "line 2 of"},
         {"\x16", "line 22 of"},
         {"\x17word3\r", "word3"},
         {"\x18", "Save modified buffer"},
     },
     // reverse video, cursor down, erase to end of line
     {"\033p", "\033q", "\033B", "\033K"}},
};

INSTANTIATE_TEST_SUITE_P(Heath19, RealHostTest, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvar::test
