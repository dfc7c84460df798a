// Real full-screen programs on a pty: host through CONNECT in tmux, against
// the same programs run directly in tmux at 80 x 24: after every step the
// 24 rows of text must be the same (line 25 is the mode line's).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> rows_of(const std::string& text, bool mask_digits) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (rows.size() < 24 && std::getline(in, line)) {
    if (mask_digits)
      for (char& c : line)
        if (c >= '0' && c <= '9') c = '#';
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  rows.resize(24);
  return rows;
}

std::string show(const std::vector<std::string>& rows) {
  std::string s;
  for (size_t i = 0; i < rows.size(); ++i)
    s += (i < 10 ? " " : "") + std::to_string(i) + "|" + rows[i] + "\n";
  return s;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool on_path(const std::string& program) {
  return run_process({"/bin/sh", "-c", "command -v " + program}, "").status == 0;
}

struct Step {
  std::vector<std::string> keys;  // tmux key names, sent to both
  std::string expect;             // on the screen afterwards
  bool highlight = false;         // ours shows reverse video too (a search's match)
};

struct ProgramCase {
  const char* name;
  std::string program;  // what must be installed
  std::string command;  // run by the shell in the test's directory
  std::vector<Step> steps;
  bool mask_digits = false;  // figures that change from run to run (top)
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
  *os << c.name;
}

class RealPrograms : public ::testing::TestWithParam<ProgramCase> {
 protected:
  void SetUp() override {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    if (!on_path(GetParam().program)) GTEST_SKIP() << GetParam().program << " is not installed";
    std::ofstream text(dir.path() / "text.txt");
    for (int i = 1; i <= 120; ++i) {
      text << "line " << i << " of the sample text";
      for (int k = 0; k < i % 7; ++k) text << " word" << k;
      text << "\n";
    }
  }
  // The program's environment, the same on both sides but for the terminal.
  std::string env() const {
    std::filesystem::create_directories(dir.path() / "home");
    return "HOME=" + (dir.path() / "home").string() + " LANG=C LC_ALL=C PATH=/usr/bin:/bin";
  }
  TempDir dir;
};

TEST_P(RealPrograms, ShowTheSameScreenAsTmuxItself) {
  const ProgramCase& c = GetParam();
  const std::string run = "cd " + dir.str() + " && exec env -i " + env();
  // Ours: the program is the host of COM1; the pty gives it its TERM.
  const std::string host = "pty:" + run + " TERM=$TERM TERMINFO=$TERMINFO " + c.command;
  Tmux ours("exec " + std::string(TOLVAR_BIN) + " --com1 " + shell_quote(host) + " connect", 80,
            25);
  Tmux ref(run + " TERM=tmux-256color " + c.command, 80, 24);

  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    if (!step.keys.empty()) {
      ours.send_keys(step.keys);
      ref.send_keys(step.keys);
    }
    std::vector<std::string> mine, theirs;
    const auto end = Clock::now() + std::chrono::seconds(10);
    do {
      mine = rows_of(ours.capture(), c.mask_digits);
      theirs = rows_of(ref.capture(), c.mask_digits);
      if (mine == theirs && show(mine).find(step.expect) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    ASSERT_EQ(show(mine), show(theirs)) << c.name << " step " << i;
    ASSERT_NE(show(mine).find(step.expect), std::string::npos)
        << "step " << i << " expected \"" << step.expect << "\" on\n"
        << show(mine);
    if (step.highlight) {
      // The terminal's 24 rows, without the mode line's own reverse video.
      std::istringstream in(ours.capture_with_attributes());
      std::string line, top24;
      for (int r = 0; r < 24 && std::getline(in, line); ++r) top24 += line + "\n";
      EXPECT_NE(top24.find("\033[7m"), std::string::npos) << c.name << " step " << i << top24;
    }
  }
}

const ProgramCase kPrograms[] = {
    {"Less",
     "less",
     "less -d text.txt",
     {
         {{}, "line 23 of the sample text"},
         {{"Space"}, "line 46 of"},
         {{"b"}, "line 1 of"},
         {{"j", "j", "j"}, "line 26 of"},
         {{"/word5", "Enter"},
          "line 6 of the sample text word0 word1 word2 word3 word4 word5",
          true},
         {{"n"}, "line 13 of"},
         {{"G"}, "(END)"},
         {{"g"}, "line 1 of"},
     }},
    {"Vim",
     "vim",
     "vim -u NONE -i NONE -N -n --cmd 'set ttimeout ttimeoutlen=20' text.txt",
     {
         {{}, "line 23 of"},
         {{":set title", "Enter"}, "line 23 of"},
         {{"5G", "d", "d"}, "line 24 of"},
         {{"O", "new line above six", "Escape"}, "new line above six"},
         {{"3", "d", "d"}, "3 fewer lines"},
         {{"C-f"}, "line 46 of"},
         {{":set ruler", "Enter"}, "22,1"},
         {{"g", "g", "A", " end", "Escape"}, "word0 end"},
     }},
    {"Man",
     "man",
     "MANPAGER='less -d' man ls",
     {
         {{}, "NAME"},
         {{"Space"}, "-"},
         {{"/sort", "Enter"}, "sort"},
         {{"G"}, "(END)"},
     }},
    {"Top",
     "top",
     "top -d 1 -p $$",
     {
         {{}, "PID"},
         {{"i"}, "PID"},
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Connect, RealPrograms, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvar::testing
