// Linux file names in the transfer's files: the safe form a received name
// is kept under, its "&" renaming, the 8.3 form and the patterns of the
// names sent, which files a spec names, and a received file kept under its
// Linux name beside what holds the name.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/file_names.h"
#include "files/send_spec.h"
#include "tests/files/transfer_files_fixture.h"

namespace tolvar {
namespace {

using namespace transfer_files_testing;

TEST(LinuxName, SafeFormTable) {
  const std::string utf8_long = std::string(254, 'a') + "\xc3\xa9";  // 256 bytes, é at the end
  struct Case {
    std::string received;
    std::optional<std::string> kept;  // nothing: the 8.3 conversion takes it
    bool replaced;
  };
  const Case cases[] = {
      {"my-report-2024.txt", "my-report-2024.txt", false},
      {"Mixed Case.tar.gz", "Mixed Case.tar.gz", false},
      {"r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf", false},  // UTF-8 as it is
      {"../../etc/passwd", "_._.._etc_passwd", true},
      {"/abs/name", "_abs_name", true},
      {".bashrc", "_bashrc", true},
      {".", "_", true},
      {"..", "_.", true},
      {std::string("a\x1b[2Jb\x7f\x01.txt"), "a_[2Jb__.txt", true},
      {std::string(300, 'x'), std::string(255, 'x'), true},
      {utf8_long, std::string(254, 'a'), true},  // never half a character
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    std::optional<SafeLinuxName> safe = safe_linux_name(c.received);
    ASSERT_EQ(safe.has_value(), c.kept.has_value());
    if (!safe) continue;
    EXPECT_EQ(safe->name, *c.kept);
    EXPECT_EQ(safe->replaced, c.replaced);
    EXPECT_FALSE(is_init_file_name(safe->name) && !is_init_file_name(c.received));
  }
}

TEST(LinuxName, FreeNameTable) {
  struct Case {
    std::string taken;
    std::set<std::string> also_taken;
    std::optional<std::string> free;
  };
  const Case cases[] = {
      {"notes.txt", {}, "notes&.txt"},
      {"notes.txt", {"notes&.txt"}, "notes&&.txt"},
      {"archive.tar.gz", {}, "archive&.tar.gz"},
      {"Makefile", {}, "Makefile&"},
      {"_bashrc", {}, "_bashrc&"},
      {"a",
       {"a&", "a&&", "a&&&", "a&&&&", "a&&&&&", "a&&&&&&", "a&&&&&&&", "a&&&&&&&&"},
       std::nullopt},                             // eight tries, as the 8.3 search has
      {std::string(255, 'x'), {}, std::nullopt},  // one more byte is too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    EXPECT_EQ(
        free_linux_name(c.taken, [&](const std::string& n) { return c.also_taken.count(n) != 0; }),
        c.free);
  }
}

TEST(LinuxName, EightDotThreeFormAndPatterns) {
  const std::pair<const char*, const char*> forms[] = {
      {"FOO.TXT", "FOO.TXT"},
      {"foo.txt", "FOO.TXT"},
      {"my-report-2024.txt", "MY-REPOR.TXT"},
      {"archive.tar.gz", "ARCHIVE.TAR"},
      {"a b+c.html", "AXBXC.HTM"},
      {"r\xc3\xa9sum\xc3\xa9", "RXXSUMXX"},
      {".bashrc", "X.BAS"},
      {"Makefile", "MAKEFILE"},
  };
  for (const auto& [name, form] : forms) EXPECT_EQ(text_of_name83(name83_form(name)), form) << name;

  struct Match {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Match matches[] = {
      {"*", "anything", true},
      {"*.gz", "archive.tar.gz", true},
      {"*.GZ", "archive.tar.gz", false},  // letter case counts
      {"my-*-2024.txt", "my-report-2024.txt", true},
      {"*.txt", "notes.txt.bak", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"exact", "exact", true},
      {"exact", "exactly", false},
      {"", "", true},
      {"**", "x", true},
  };
  for (const Match& m : matches)
    EXPECT_EQ(linux_name_matches(m.pattern, m.name), m.matches) << m.pattern << " " << m.name;
}

// Which files a spec names: an 8.3 wildcard takes every regular file by its
// 8.3 form or (a longer name) its text, never a hidden one; a Linux path or
// pattern finds its files below the drive's directory or where it leads.
TEST(LinuxName, FilesASpecNames) {
  Fixture f;
  for (const char* n :
       {"A.TXT", "a.txt", "my-report-2024.txt", "archive.tar.gz", ".hidden", "notes.txt.bak"})
    f.dir.write(n, n);
  fs::create_directory(f.dir.path() / "sub");
  f.dir.write("sub/inner.txt", "inner");
  fs::create_directory(f.dir.path() / "DIR.TXT");  // no regular file
  auto names = [&](const SendSpec& spec) {
    std::vector<std::string> out;
    for (const DirEntry& e : files_to_send(f.drives, spec, Drives::Reach::kAny))
      out.push_back(fs::path(e.path).filename().string() + "=" + text_of_name83(e.name));
    return out;
  };
  FileControlBlock star_txt = fcb_of("X.TXT");
  std::fill(star_txt.name.begin(), star_txt.name.begin() + 8, '?');
  FileControlBlock all;
  all.name.fill('?');
  FileControlBlock star_gz = fcb_of("X.GZ");
  std::fill(star_gz.name.begin(), star_gz.name.begin() + 8, '?');
  using V = std::vector<std::string>;
  EXPECT_EQ(names({star_txt, true, "*.txt", false}),
            (V{"A.TXT=A.TXT", "my-report-2024.txt=MY-REPOR.TXT", "notes.txt.bak=NOTES.TXT"}));
  EXPECT_EQ(names({all, true, "*.*", false}),
            (V{"A.TXT=A.TXT", "archive.tar.gz=ARCHIVE.TAR", "my-report-2024.txt=MY-REPOR.TXT",
               "notes.txt.bak=NOTES.TXT"}));
  EXPECT_EQ(names({star_gz, true, "*.gz", false}), (V{"archive.tar.gz=ARCHIVE.TAR"}));
  EXPECT_EQ(names({{}, false, "my-report-2024.txt", true}), (V{"my-report-2024.txt=MY-REPOR.TXT"}));
  EXPECT_EQ(names({{}, false, "sub/inner.txt", true}), (V{"inner.txt=INNER.TXT"}));
  EXPECT_EQ(names({{}, false, (f.dir.path() / "sub/inner.txt").string(), true}),
            (V{"inner.txt=INNER.TXT"}));
  EXPECT_EQ(names({{}, true, "sub/*", true}), (V{"inner.txt=INNER.TXT"}));
  EXPECT_EQ(names({{}, false, ".hidden", true}), (V{".hidden=X.HID"}));  // named, it is found
  EXPECT_EQ(names({{}, false, "My-Report-2024.txt", true}), V{});        // letter case counts
  EXPECT_EQ(names({{}, false, "sub", true}), V{});                       // a directory
  EXPECT_EQ(names({{}, false, "sub/", true}), V{});
}

// Under FILE-NAMES LINUX a received file keeps its safe Linux name, beside
// whatever holds it under WARNING ON, and never becomes the init file.
TEST(LinuxName, ReceivedFileKeepsItsName) {
  Fixture f;
  f.settings.linux_file_names = true;
  f.dir.write("notes.txt", "old");
  f.dir.write("Notes.TXT", "other");
  ASSERT_TRUE(f.receive("notes.txt", "new"));
  ASSERT_TRUE(f.receive("../.profile", "dots"));
  EXPECT_FALSE(f.tf.create_received_file("MsTolvar.Ini"));
  EXPECT_EQ(read_file(f.dir.path() / "notes.txt"), "old");
  EXPECT_EQ(read_file(f.dir.path() / "Notes.TXT"), "other");
  EXPECT_EQ(read_file(f.dir.path() / "notes&.txt"), "new");
  EXPECT_EQ(read_file(f.dir.path() / "_._.profile"), "dots");
  EXPECT_EQ(names_in(f.dir.path()),
            (std::set<std::string>{"notes.txt", "Notes.TXT", "notes&.txt", "_._.profile"}));

  // WARNING OFF: the file of the name is replaced, one that differs in
  // letter case is another file and stays.
  f.settings.warning = false;
  ASSERT_TRUE(f.receive("notes.txt", "newer"));
  EXPECT_EQ(read_file(f.dir.path() / "notes.txt"), "newer");
  EXPECT_EQ(read_file(f.dir.path() / "Notes.TXT"), "other");
}

}  // namespace
}  // namespace tolvar
