// A command left after ESC, "?" or Ctrl-U, or parsed again after them,
// leaves nothing behind for the next command: typed keys in, lines out.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/session.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBanner = "IBM-PC Tolvar-MS V2.26\nType ? for help\n\n";
const std::string kCtrlU = "\x15";

// The next command takes wildcards: DELETE *.TXT erases both files.
const std::string kNext = "delete *.txt\r";
const std::string kNextLines = "Tolvar-MS>delete *.txt\nFile(s) erased\nTolvar-MS>\n";

struct Row {
  const char* typed;  // the command up to where the key is pressed
  const char* help;   // what "?" there shows, as the plain console prints it (no trailing blanks)
};

// Every command with a file name in it: its file spec, or the text that
// names a file.
const Row kRows[] = {
    {"send a", " Input file spec (possibly wild)"},
    {"send a.txt ", " File name to use on target system or confirm with a carriage return"},
    {"receive x", " Confirm with carriage return or specify name  to use for incoming file"},
    {"receive c:", " Confirm with carriage return or specify name  to use for incoming file"},
    {"get ", " Remote file specification or confirm with carriage return"},
    {"take ", " File specification with optional path name"},
    {"delete b", " File specification (possibly wild)"},
    {"local delete a", " File specification (possibly wild)"},
    {"directory ", " File specification (possibly wild) with optional path name"},
    {"local directory ", " File specification (possibly wild) with optional path name"},
    {"log s", " Input file specification for session logging"},
    {"set default-disk c", "\nDefault disk drive to use, such as A:"},
    {"remote delete ", " Enter text to be sent to remote server"},
    {"remote directory ", " Enter text to be sent to remote server"},
    {"remote type ", " Enter text to be sent to remote server"},
};

class ReparseTest : public ::testing::TestWithParam<Row> {
 protected:
  // The lines after the banner, with A.TXT and B.TXT on drive C:.
  std::string lines_after(const std::string& keys) {
    Session s;
    const fs::path c = s.platform.drive_c();
    std::ofstream(c / "a.txt") << "x";
    std::ofstream(c / "b.txt") << "x";
    s.run(keys);
    EXPECT_FALSE(fs::exists(c / "a.txt")) << keys;
    EXPECT_FALSE(fs::exists(c / "b.txt")) << keys;
    std::string plain = s.plain();
    EXPECT_EQ(plain.rfind(kBanner, 0), 0u) << plain;
    return plain.substr(kBanner.size());
  }
};

TEST_P(ReparseTest, EscThenCtrlU) {
  const Row& row = GetParam();
  EXPECT_EQ(lines_after(row.typed + std::string("\033") + kCtrlU + kNext), kNextLines);
}

TEST_P(ReparseTest, HelpThenCtrlU) {
  const Row& row = GetParam();
  EXPECT_EQ(lines_after(row.typed + std::string("?") + kCtrlU + kNext),
            "Tolvar-MS>" + std::string(row.typed) + "?" + row.help + "\n" + kNextLines);
}

TEST_P(ReparseTest, CtrlU) {
  const Row& row = GetParam();
  EXPECT_EQ(lines_after(row.typed + kCtrlU + kNext), kNextLines);
}

// Help and ESC, then more typed and the line edited back, then Ctrl-U.
TEST_P(ReparseTest, HelpEscAndEditsThenCtrlU) {
  const Row& row = GetParam();
  EXPECT_EQ(lines_after(row.typed + std::string("?\033z\b") + kCtrlU + kNext),
            "Tolvar-MS>" + std::string(row.typed) + "?" + row.help + "\n" + kNextLines);
}

INSTANTIATE_TEST_SUITE_P(FileCommands, ReparseTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char* p = info.param.typed; *p != 0; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name + "_" + std::to_string(info.index);
                         });

// GET's second prompt reads the local name; Ctrl-C leaves it.
TEST_F(ReparseTest, GetLocalNameLeftWithCtrlC) {
  const std::string head = "Tolvar-MS>get\n Remote Source File: rem\n";
  const std::string local = " Local Destination File: ";
  struct {
    const char* keys;
    std::string lines;
  } cases[] = {
      {"loc\033\x03", local + "loc^C\n"},
      {"loc?\x03", local + "loc? File name to receive as\n" + local + "loc^C\n"},
      {"loc\x15\x03", local + "^C\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_after("get\rrem\r" + std::string(c.keys) + kNext), head + c.lines + kNextLines)
        << c.keys;
  }
}

// RECEIVE's refusal of wildcards holds for RECEIVE itself after a reparse.
TEST_F(ReparseTest, ReceiveStillRefusesWildcardsAfterItsOwnReparse) {
  const std::string lines = lines_after("receive x?\b*\r" + kNext);
  EXPECT_EQ(lines,
            "Tolvar-MS>receive x? Confirm with carriage return or specify name  to use for "
            "incoming file\nTolvar-MS>receive *\n?Wildcard not allowed\n?Not confirmed\n" +
                kNextLines);
}

}  // namespace
}  // namespace tolvar::testing
