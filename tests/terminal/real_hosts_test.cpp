// Real full-screen programs as hosts: each runs on a pseudo-terminal of 24 x
// 80 with a Heath-19 terminfo entry, and what it writes goes through the
// display path. The same program with the same keys runs in tmux at 80 x 24
// as the reference; after every step the 24 rows of text must match.
#include <gtest/gtest.h>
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

#include "tests/support/process.h"
#include "tests/terminal/terminal_fixture.h"

namespace tolvar::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using tolvar::testing::Process;
using tolvar::testing::Pty;
using tolvar::testing::shell_quote;
using tolvar::testing::Tmux;

// Runs a shell command; whether it succeeded, and its standard output.
bool run(const std::string& cmd, std::string* out = nullptr) {
  tolvar::testing::ProcessResult r = tolvar::testing::run_process({"/bin/sh", "-c", cmd}, "");
  if (out) *out = r.out;
  return r.status == 0;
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
  void reply(uint8_t c) override {
    if (fd >= 0) (void)!write(fd, &c, 1);
  }
  void bell(uint16_t) override {}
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
    pty_.set_window(24, 80);
    hooks.fd = pty_.master();
  }

  bool spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    host_ = Process::start_on(pty_, argv, env);
    return host_.started();
  }

  void type(const std::string& keys) { pty_.write(keys); }

  // Feeds the program's output to the display path until it has been quiet
  // for `quiet` (or `limit` has passed).
  void settle(milliseconds quiet, milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && pty_.pump(static_cast<int>(quiet.count()))) {
      // The terminal loop clears bit 7 of every line character.
      for (char c : pty_.take_new()) emu.display(static_cast<uint8_t>(c & 0x7F));
    }
  }

  // Everything the program wrote.
  const std::string& output() const { return pty_.output(); }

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

 private:
  Pty pty_;
  Process host_;

 public:
  Screen screen;
  Rollback rollback;
  PtyHooks hooks;
  Heath19 emu{screen, rollback, hooks};
};

// The same program in a private tmux server, 80 x 24, no status line.
class TmuxReference {
 public:
  TmuxReference(const std::vector<std::string>& argv, const std::vector<std::string>& env)
      : tmux_(command(argv, env), 80, 24, false) {}

  void type(const std::string& keys) { tmux_.send_bytes(keys); }

  // The pane's rows as text without trailing blanks, each followed by its
  // reverse-video mask ('r' reverse, '.' not) over 80 columns.
  std::vector<std::string> rows() {
    std::string text = tmux_.capture_with_attributes(true);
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
  static std::string command(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) {
    std::string cmd = "env -i";
    for (const std::string& e : env) cmd += " " + shell_quote(e);
    for (const std::string& a : argv) cmd += " " + shell_quote(a);
    return cmd;
  }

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

  Tmux tmux_;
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
  ASSERT_TRUE(ours.spawn(argv, pty_env));
  std::vector<std::string> ref_env = common;
  ref_env.push_back("TERM=tmux-256color");
  TmuxReference ref(argv, ref_env);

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
    EXPECT_NE(ours.output().find(seq), std::string::npos)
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
