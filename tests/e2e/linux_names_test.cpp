// Files by their Linux names between two programs joined by the line relay:
// what SEND and a server's GET find by a Linux name, path or wildcard, and
// the name that arrives with FILE-NAMES CONVERTED (the 8.3 form) and LINUX
// (the name as it is, made safe) on either side.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/relay_pair.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLinux = "set file-names linux\n";
// Too long for one header packet, even with repeated characters compressed.
const std::string kLongName = [] {
  std::string s;
  for (int i = 0; i < 10; ++i) s += "0123456789";
  return s + ".txt";
}();

// What side B holds after the run, the program's output aside.
Files arrived(const fs::path& dir) {
  Files f = files_in(dir);
  f.erase(".out");
  return f;
}

// Side A sends, side B receives, each with or without Linux names.
TEST(LinuxNames, SentAndReceivedWithTheSettingOnAndOff) {
  struct Case {
    const char* what;
    std::string send;  // "@" stands for the directory outside A's drive
    bool a_linux, b_linux;
    Files arrived;
    std::string a_says;  // in the sender's output, when not empty
  };
  const Case cases[] = {
      {"a Linux name, 8.3 on the line",
       "send my-report-2024.txt",
       false,
       false,
       {{"MY-REPOR.TXT", "report"}},
       "File name: my-report-2024.txt  as  MY-REPOR.TXT"},
      {"a relative path", "send sub/inner.txt", false, false, {{"INNER.TXT", "inner"}}, ""},
      {"an absolute path",
       "send @/notes.txt",
       false,
       false,
       {{"NOTES.TXT", "notes"}},
       "File name: NOTES.TXT\n"},
      {"every file of the directory, 8.3 on the line",
       "send *.*",
       false,
       false,
       {{"MY-REPOR.TXT", "report"}, {"ARCHIVE.TAR", "tar"}, {"A.TXT", "a"}},
       ""},
      {"every file, Linux names on both sides",
       "send *.*",
       true,
       true,
       {{"my-report-2024.txt", "report"}, {"archive.tar.gz", "tar"}, {"A.TXT", "a"}},
       ""},
      {"a Linux wildcard", "send *.tar.gz", true, true, {{"archive.tar.gz", "tar"}}, ""},
      {"Linux names on the sending side only",
       "send my-report-2024.txt",
       true,
       false,
       {{"MY-REPOR.TXT", "report"}},
       ""},
      {"Linux names on the receiving side only",
       "send my-report-2024.txt",
       false,
       true,
       {{"MY-REPOR.TXT", "report"}},
       ""},
      {"an as-name kept as typed",
       "send a.txt Mixed-Case.Name",
       true,
       true,
       {{"Mixed-Case.Name", "a"}},
       ""},
      {"a hidden name made safe", "send .hidden", true, true, {{"_hidden", "dot"}}, ""},
      {"a name too long for the header",
       "send " + kLongName,
       true,
       true,
       {{"01234567.TXT", "long"}},
       "Name too long for the file header, sent as 01234567.TXT"},
      {"a name with a control character",
       "send esc*",
       true,
       true,
       {{"ESCX.TXT", "esc"}},
       "Name holds control characters, sent as ESCX.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayPair pair;
    TempDir outside;
    write_files(pair.dir_a(), {{"my-report-2024.txt", "report"},
                               {"archive.tar.gz", "tar"},
                               {"A.TXT", "a"},
                               {".hidden", "dot"},
                               {kLongName, "long"},
                               {"esc\x1b.txt", "esc"}});
    fs::create_directory(pair.dir_a() / "sub");
    write_files(pair.dir_a() / "sub", {{"inner.txt", "inner"}});
    write_files(outside.path(), {{"notes.txt", "notes"}});
    std::string send = c.send;
    if (size_t at = send.find('@'); at != std::string::npos)
      send.replace(at, 1, outside.path().string());
    // "*.*" takes the hidden file never, and the long name and the one
    // with a control character not here: the cases that send them name
    // them.
    if (send == "send *.*") {
      fs::remove(pair.dir_a() / kLongName);
      fs::remove(pair.dir_a() / "esc\x1b.txt");
    }
    std::string a = kTimers + (c.a_linux ? kLinux : "") + send + "\nexit\n";
    std::string b = kTimers + (c.b_linux ? kLinux : "") + "receive\nexit\n";
    PairResult r = pair.run({a, {}}, {b, {}});
    ASSERT_TRUE(r.ok()) << r.failure << "\nA:\n" << r.a.out << "\nB:\n" << r.b.out;
    EXPECT_TRUE(has(r.a.out, "Sending: Completed")) << r.a.out;
    EXPECT_TRUE(has(r.b.out, "Receiving: Completed")) << r.b.out;
    EXPECT_EQ(arrived(pair.dir_b()), c.arrived) << r.b.out;
    if (!c.a_says.empty()) EXPECT_TRUE(has(r.a.out, c.a_says)) << r.a.out;
  }
}

// A server serves its Linux-named files by name and by wildcard, under the
// 8.3 form or their own names as the two sides' settings say; a request
// that names a path or a hidden file gets an error packet.
TEST(LinuxNames, FetchedFromAServerWithTheSettingOnAndOff) {
  struct Case {
    const char* what;
    bool linux_names;  // on both sides
    std::string gets;
    Files arrived;
  };
  const Case cases[] = {
      {"by name, 8.3 on the line", false, "get my-report-2024.txt", {{"MY-REPOR.TXT", "report"}}},
      {"by name, Linux names", true, "get my-report-2024.txt", {{"my-report-2024.txt", "report"}}},
      {"by a Linux wildcard", true, "get *.gz", {{"archive.tar.gz", "tar"}}},
      {"every file",
       true,
       "get *.*",
       {{"my-report-2024.txt", "report"}, {"archive.tar.gz", "tar"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayPair pair;
    write_files(
        pair.dir_a(),
        {{"my-report-2024.txt", "report"}, {"archive.tar.gz", "tar"}, {".hidden", "secret"}});
    fs::create_directory(pair.dir_a() / "sub");
    write_files(pair.dir_a() / "sub", {{"inner.txt", "inner"}});
    std::string set = c.linux_names ? kLinux : "";
    PairResult r =
        pair.run({kTimers + set + "server\nexit\n", {}},
                 {kTimers + set + c.gets + "\nget sub/inner.txt\nget .hidden\nfinish\nexit\n", {}});
    ASSERT_TRUE(r.ok()) << r.failure << "\nA:\n" << r.a.out << "\nB:\n" << r.b.out;
    EXPECT_EQ(arrived(pair.dir_b()), c.arrived) << r.b.out;
    EXPECT_TRUE(has(r.a.out, "Server: GET sub/inner.txt -> refused: Tolvar-MS: Illegal file name"))
        << r.a.out;
    EXPECT_TRUE(has(r.a.out, "Server: GET .hidden -> refused: Tolvar-MS: Illegal file name"))
        << r.a.out;
  }
}

}  // namespace
}  // namespace tolvar::testing
