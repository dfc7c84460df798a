// The pty: hosts' terminal description: compiled once into the user's cache
// directory and found there by every later run.
#include "pc/linux/private_terminfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_platform.h"

namespace tolvar::linux_pc {
namespace {

namespace fs = std::filesystem;

// An environment variable set for one test and put back after it.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvSetting() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool has_tic() {
  return std::system("command -v tic >/dev/null 2>&1") == 0;
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class PrivateTerminfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tic()) GTEST_SKIP() << "tic is not installed";
  }
  fs::path entry_dir() const {
    return dir.path() / "cache" / "tolvar-ms" / PrivateTerminfo::entry_directory_name();
  }
  bool compiled_in(const fs::path& d) const {
    return fs::is_regular_file(d / "h" / kPtyTerm) || fs::is_regular_file(d / "68" / kPtyTerm);
  }
  tolvar::testing::TempDir dir;
  EnvSetting cache{"XDG_CACHE_HOME", (dir.path() / "cache").string()};
  EnvSetting tmp{"TMPDIR", (dir.path() / "tmp").string()};
};

TEST_F(PrivateTerminfoTest, CompiledOnceIntoTheCacheAndFoundThereByTheNextRun) {
  fs::create_directory(dir.path() / "tmp");
  std::string first;
  {
    PrivateTerminfo t;
    first = t.directory();
  }
  ASSERT_EQ(first, entry_dir().string());
  EXPECT_TRUE(compiled_in(entry_dir()));
  // Kept when the object goes, nothing in the temporary directory.
  EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
  EXPECT_EQ(fs::status(dir.path() / "cache" / "tolvar-ms").permissions() & fs::perms::all,
            fs::perms::owner_all);
  const ino_t inode = inode_of(entry_dir() / "h19-tolvar.ti");
  PrivateTerminfo again;
  EXPECT_EQ(again.directory(), first);
  EXPECT_EQ(inode_of(entry_dir() / "h19-tolvar.ti"), inode);  // not compiled anew
}

TEST_F(PrivateTerminfoTest, ABrokenEntryIsCompiledAgain) {
  fs::create_directories(entry_dir());
  PrivateTerminfo t;
  EXPECT_EQ(t.directory(), entry_dir().string());
  EXPECT_TRUE(compiled_in(entry_dir()));
}

TEST_F(PrivateTerminfoTest, AStoreThatIsALinkIsRefusedForTheUsersOwnInTheTemporaryDirectory) {
  fs::create_directories(dir.path() / "cache");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directories(dir.path() / "tmp");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "cache" / "tolvar-ms");
  PrivateTerminfo t;
  const fs::path store = dir.path() / "tmp" / ("tolvar-ms-" + std::to_string(geteuid()));
  EXPECT_EQ(t.directory(), (store / PrivateTerminfo::entry_directory_name()).string());
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

// What a pty: host is told: its TERM, TERMINFO and INPUTRC replace the
// program's, the window size is never passed on, and a 7-bit terminal
// gets the C character type with the user's other locale settings kept.
TEST(HostEnvironment, TerminalSettingsReplaceTheProgramsOwn) {
  using Env = std::vector<std::string>;
  struct {
    HostTerminal terminal;
    Env base;
    Env want;
  } cases[] = {
      {{"h19-tolvar", "/c/t", "/c/i", false},
       {"HOME=/h", "TERM=xterm", "TERMINFO=/x", "INPUTRC=/mine", "LINES=50", "COLUMNS=132"},
       {"HOME=/h", "TERM=h19-tolvar", "TERMINFO=/c/t", "INPUTRC=/c/i"}},
      {{"dumb", "", "", false},
       {"TERM=xterm", "TERMINFO=/x", "INPUTRC=/mine", "TERMCAP=x", "LANG=de_DE.UTF-8"},
       {"INPUTRC=/mine", "TERMCAP=x", "LANG=de_DE.UTF-8", "TERM=dumb"}},
      {{"h19-tolvar", "", "", true},
       {"LANG=de_DE.UTF-8", "LC_CTYPE=de_DE.UTF-8", "LC_TIME=C"},
       {"LANG=de_DE.UTF-8", "LC_TIME=C", "LC_CTYPE=C", "TERM=h19-tolvar"}},
      {{"h19-tolvar", "", "", true},
       {"LANG=C", "LC_ALL=fr_FR.UTF-8", "LC_ALLX=1"},
       {"LC_ALLX=1", "LANG=fr_FR.UTF-8", "LC_CTYPE=C", "TERM=h19-tolvar"}},
  };
  for (const auto& c : cases) EXPECT_EQ(host_environment(c.terminal, c.base), c.want);
}

}  // namespace
}  // namespace tolvar::linux_pc
