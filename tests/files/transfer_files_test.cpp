/*
 * Receives files through TransferFiles into temporary directories and compares what ends up on
 * disk, what the display was told and what error the partner is sent. A file is created from the
 * name in its header, filled with 128-byte records, and then finished with the remainder,
 * discarded or abandoned. Settings decide whether a taken name leads to an "&" name or a
 * replacement, and whether an incomplete file is kept. The printer and the screen take the place
 * of the disk in two tests. Each case builds its own fixture, so no files or settings carry over.
 */
#include "files/transfer_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "tests/files/transfer_files_fixture.h"

namespace tolvar {
namespace {

using namespace transfer_files_testing;

TEST(ReceivedFile, NamingAndCollisions) {
  struct Case {
    std::vector<std::string> existing;
    std::string header;
    bool warning;
    std::string created;  // the new on-disk name
    std::string shown;    // "file ..." on the display
  };
  // A leading dot gets an X before it and other unusable characters become X, so "../X" turns into
  // X.XXX. An "&" is appended while the eight-character part has room; in ABCDEFGH it takes the
  // place of the last letter. A name that was only cut or put in capitals is shown without "AS".
  const Case cases[] = {
      {{}, "foo.txt", true, "FOO.TXT", "file FOO.TXT"},
      {{}, "a.b.c", true, "A.BXC", "file a.b.c AS A.BXC"},
      {{}, "VERYLONGNAME.TEXT", true, "VERYLONG.TEX", "file VERYLONG.TEX"},
      {{"README"}, "README", true, "README&", "file README"},
      {{"README", "README&"}, "README", true, "README&&", "file README"},
      {{"readme"}, "README", true, "README&", "file README"},  // letter case aside
      {{"ABCDEFGH.TXT"}, "ABCDEFGH.TXT", true, "ABCDEFG&.TXT", "file ABCDEFGH.TXT"},
      {{"../X"}, "../X", true, "X.XXX", "file ../X AS X.XXX"},
      {{}, "/ETC/PASSWD", true, "XETCXPAS", "file /ETC/PASSWD AS XETCXPAS"},
      {{}, "", true, "X", "file  AS X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Fixture f;
    f.settings.warning = c.warning;
    // An entry with a slash is not written, as it would land outside the test directory; the
    // "../X" case therefore starts with nothing in place.
    for (const std::string& e : c.existing)
      if (e.find('/') == std::string::npos) f.dir.write(e, "old");
    // Comparing the listings before and after catches a file made under an unexpected name as well
    // as a missing one.
    std::set<std::string> before = names_in(f.dir.path());
    ASSERT_TRUE(f.receive(c.header, "new"));
    std::set<std::string> after = names_in(f.dir.path());
    std::set<std::string> added;
    for (const std::string& n : after)
      if (!before.count(n)) added.insert(n);
    EXPECT_EQ(added, std::set<std::string>{c.created});
    EXPECT_EQ(read_file(f.dir.path() / c.created), "new");
    for (const std::string& e : before) EXPECT_EQ(read_file(f.dir.path() / e), "old");
    EXPECT_EQ(f.display.calls_of("file"), std::vector<std::string>{c.shown});
    EXPECT_TRUE(names_in(f.other.path()).empty());
  }
}

TEST(ReceivedFile, RenamingIsShownAndWarningOffReplaces) {
  Fixture f;
  f.dir.write("foo.txt", "old");
  ASSERT_TRUE(f.receive("FOO.TXT", "new"));
  // The warning gives the name as 8 and 3 padded characters without the dot, so FOO& is followed
  // by four blanks.
  EXPECT_EQ(f.display.calls_of("warning"),
            std::vector<std::string>{"warning (not in REMOTE) Renaming file to FOO&    TXT"});

  Fixture g;
  g.settings.warning = false;
  g.dir.write("foo.txt", "old");
  ASSERT_TRUE(g.receive("FOO.TXT", "new"));
  // The old file differed in letter case and still counted as the same name, so only the new
  // spelling may be left.
  EXPECT_EQ(names_in(g.dir.path()), std::set<std::string>{"FOO.TXT"});
  EXPECT_EQ(read_file(g.dir.path() / "FOO.TXT"), "new");
}

TEST(ReceivedFile, SymbolicLinkAtTheNameIsNeverFollowed) {
  for (bool warning : {false, true}) {
    SCOPED_TRACE(warning);
    Fixture f;
    f.settings.warning = warning;
    // The link's target lies in the other directory, so writing through the link would change
    // "precious". With WARNING OFF the link itself is replaced, and with it ON the new file goes
    // beside it.
    fs::path target = f.other.write("TARGET", "precious");
    fs::create_symlink(target, f.dir.path() / "FOO.TXT");
    ASSERT_TRUE(f.receive("foo.txt", "new"));
    EXPECT_EQ(read_file(target), "precious");
    fs::path created = f.dir.path() / (warning ? "FOO&.TXT" : "FOO.TXT");
    EXPECT_FALSE(fs::is_symlink(created));
    EXPECT_EQ(read_file(created), "new");
  }
}

// The init file runs at the next start: no received file takes its name,
// however it arrived or was named, and the partner is told why.
TEST(ReceivedFile, TheInitFilesNameIsRefused) {
  struct Case {
    const char* header;
    const char* local;  // the name typed after RECEIVE or GET, or nullptr
    uint8_t drive = 0;
    bool warning = true;
  };
  const Case cases[] = {
      {"MSTOLVAR.INI", nullptr},
      {"mstolvar.ini", nullptr},
      {"MsTolvar.Ini", nullptr, 0, false},
      {"mstolvar.inix", nullptr},  // cut to 8.3, it is the init file
      {"mstolvar.ini", nullptr, 2},
      {"harmless.txt", "MSTOLVAR.INI"},
      {"harmless.txt", "MSTOLVAR.INI", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.header << " " << (c.local ? c.local : "-"));
    Fixture f;
    f.settings.warning = c.warning;
    f.dir.write("MSTOLVAR.INI", "old");  // the user's own: it stays
    // The two flags say whether a drive and whether a name were given. Drive 2 is B:, so those
    // cases show that the name is refused there too, not just in the default directory.
    if (c.local != nullptr) f.tf.set_local_name(fcb_of(c.local, c.drive), c.drive != 0, true);
    // Only a drive is given here, so the name still comes from the header.
    if (c.drive != 0 && c.local == nullptr)
      f.tf.set_local_name(FileControlBlock{c.drive}, true, false);
    EXPECT_FALSE(f.tf.create_received_file(c.header));
    EXPECT_FALSE(f.tf.receiving_file());
    EXPECT_EQ(f.tf.error_packet(), "?Refusing the name MSTOLVAR.INI: it is the init file");
    EXPECT_EQ(
        f.display.calls_of("error"),
        std::vector<std::string>{"error ?Refusing the name MSTOLVAR.INI: it is the init file"});
    EXPECT_EQ(names_in(f.dir.path()), std::set<std::string>{"MSTOLVAR.INI"});
    EXPECT_EQ(read_file(f.dir.path() / "MSTOLVAR.INI"), "old");
    EXPECT_TRUE(names_in(f.other.path()).empty());
  }
  // A name close to it is an ordinary name.
  Fixture f;
  // The extension is one letter short of the init file's, so the check has to compare the whole
  // name and not its beginning.
  ASSERT_TRUE(f.receive("mstolvar.in", "x"));
  EXPECT_EQ(read_file(f.dir.path() / "MSTOLVAR.IN"), "x");
}

// With WARNING OFF an old file of the name is put aside only by a new
// file that is complete: however the transfer ends otherwise, the old one
// stays as it was.
TEST(ReceivedFile, WarningOffKeepsTheOldFileUntilTheNewOneIsComplete) {
  enum class End { kFinished, kDiscarded, kAbandoned, kDiskFull };
  struct Case {
    const char* what;
    const char* old_name;  // the old file's on-disk name, or nullptr
    End end;
    bool discard;  // INCOMPLETE DISCARD, else KEEP
    std::map<std::string, std::string> after;
    const char* warning = nullptr;  // the last warning shown
  };
  // 256 bytes are exactly two records, so whatever follows them in the expected contents comes
  // from the last call of each case.
  const std::string kept(256, 'n');
  // Discarding removes the new data even under INCOMPLETE KEEP; only an abandoned or failed file
  // is kept. A kept partial file never replaces the old one but takes an "&" name beside it, with
  // a warning, although WARNING is OFF.
  const Case cases[] = {
      {"completed", "FOO.TXT", End::kFinished, true, {{"FOO.TXT", kept + "end"}}},
      {"completed over another case", "foo.txt", End::kFinished, true, {{"FOO.TXT", kept + "end"}}},
      {"completed, nothing old", nullptr, End::kFinished, true, {{"FOO.TXT", kept + "end"}}},
      {"discarded", "FOO.TXT", End::kDiscarded, true, {{"FOO.TXT", "old"}}},
      {"discarded, kept incomplete", "foo.txt", End::kDiscarded, false, {{"foo.txt", "old"}}},
      {"abandoned", "FOO.TXT", End::kAbandoned, true, {{"FOO.TXT", "old"}}},
      {"disk full", "FOO.TXT", End::kDiskFull, true, {{"FOO.TXT", "old"}}},
      {"abandoned, kept beside the old one",
       "FOO.TXT",
       End::kAbandoned,
       false,
       {{"FOO.TXT", "old"}, {"FOO&.TXT", kept + "ab"}},
       "warning (not in REMOTE) Renaming file to FOO&    TXT"},
      {"disk full, kept beside the old one",
       "foo.txt",
       End::kDiskFull,
       false,
       {{"foo.txt", "old"}, {"FOO&.TXT", kept + "e"}},
       "warning (not in REMOTE) Renaming file to FOO&    TXT"},
      {"abandoned, kept, nothing old", nullptr, End::kAbandoned, false, {{"FOO.TXT", kept + "ab"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.settings.warning = false;
    f.settings.incomplete_discard = c.discard;
    if (c.old_name != nullptr) f.dir.write(c.old_name, "old");
    // The limit of 257 lets both records through and one byte of the tail, which is why the kept
    // file ends in "e".
    if (c.end == End::kDiskFull) f.files.fail_writes_after(257, FileError::kDiskFull);
    ASSERT_TRUE(f.tf.create_received_file("foo.txt"));
    const auto* data = reinterpret_cast<const uint8_t*>(kept.data());
    bool written =
        f.tf.write_record(std::span(data, 128)) && f.tf.write_record(std::span(data + 128, 128));
    ASSERT_TRUE(written);
    // Meanwhile the old file is there as it was, and the new data is in a
    // hidden file of its own beside it, which is no link.
    std::set<std::string> during = names_in(f.dir.path());
    if (c.old_name != nullptr) {
      EXPECT_EQ(read_file(f.dir.path() / c.old_name), "old");
    }
    // One entry is the file being received, and the other, if there was one, is the old file. The
    // final name must not appear before the end is known.
    ASSERT_EQ(during.size(), c.old_name != nullptr ? 2u : 1u);
    for (const std::string& n : during) {
      if (c.old_name != nullptr && n == c.old_name) continue;
      EXPECT_EQ(n.front(), '.') << n;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.dir.path() / n)));
    }
    const uint8_t tail[3] = {'e', 'n', 'd'};
    // These stand for bytes received but not yet enough for a full record; abandoning the file
    // hands them over so that a kept file has them too.
    const uint8_t held[2] = {'a', 'b'};
    switch (c.end) {
      case End::kFinished:
        EXPECT_TRUE(f.tf.finish_received_file(tail));
        break;
      case End::kDiscarded:
        f.tf.discard_received_file();
        break;
      case End::kAbandoned:
        f.tf.abandon_received_file(held);
        break;
      case End::kDiskFull:
        EXPECT_FALSE(f.tf.finish_received_file(tail));
        break;
    }
    EXPECT_FALSE(f.tf.receiving_file());
    EXPECT_EQ(testing::files_in(f.dir.path()), c.after);
    // The plain listing is counted as well, so that a hidden working file left behind would be
    // noticed.
    EXPECT_EQ(names_in(f.dir.path()).size(), c.after.size()) << "nothing else stays";
    std::vector<std::string> warnings = f.display.calls_of("warning");
    if (c.warning != nullptr) {
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

// With WARNING ON, whatever holds the name stays and the new file gets an
// "&" name: a link that leads nowhere, a link to a directory, a directory.
TEST(ReceivedFile, WarningOnRenamesPastLinksAndDirectories) {
  for (const char* what : {"dangling link", "link to a directory", "directory"}) {
    SCOPED_TRACE(what);
    Fixture f;
    fs::path at = f.dir.path() / "foo.txt";
    std::string w = what;
    if (w == "dangling link") fs::create_symlink(f.other.path() / "NOWHERE", at);
    if (w == "link to a directory") fs::create_symlink(f.other.path(), at);
    if (w == "directory") fs::create_directory(at);
    ASSERT_TRUE(f.receive("FOO.TXT", "new"));
    EXPECT_EQ(read_file(f.dir.path() / "FOO&.TXT"), "new");
    EXPECT_EQ(f.display.calls_of("warning"),
              std::vector<std::string>{"warning (not in REMOTE) Renaming file to FOO&    TXT"});
    EXPECT_EQ(names_in(f.dir.path()), (std::set<std::string>{"FOO&.TXT", "foo.txt"}));
    // What held the name must still be what it was: both links remain links, and the directory
    // remains a directory.
    EXPECT_EQ(fs::is_symlink(at), w != "directory");
    EXPECT_TRUE(names_in(f.other.path()).empty()) << "nothing made through a link";
  }
}

TEST(ReceivedFile, LocalNameAppliesToTheFirstFileOnly) {
  Fixture f;
  // Both the drive and the name are used up by the first file: the second goes back to the default
  // directory under the name from its own header.
  f.tf.set_local_name(fcb_of("NEW.TXT", 2), true, true);
  ASSERT_TRUE(f.receive("one.txt", "1"));
  ASSERT_TRUE(f.receive("two.txt", "2"));
  EXPECT_EQ(read_file(f.other.path() / "NEW.TXT"), "1");
  EXPECT_EQ(read_file(f.dir.path() / "TWO.TXT"), "2");
  EXPECT_EQ(f.display.calls_of("file"),
            (std::vector<std::string>{"file B:one.txt AS NEW.TXT", "file TWO.TXT"}));
}

TEST(ReceivedFile, ExactLengthAndControlZ) {
  struct Case {
    size_t size;
    bool ctrl_z;
    size_t stored;
  };
  // Control-Z is added whatever the length, even after whole records, so 128 bytes become 129 and
  // an empty file gets one byte. Without it the length is exact, with no padding to a full record.
  const Case cases[] = {{0, false, 0},     {0, true, 1},     {100, true, 101},  {128, true, 129},
                        {128, false, 128}, {256, true, 257}, {300, false, 300}, {300, true, 301}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << (c.ctrl_z ? " CTRL-Z" : " NOCTRL-Z"));
    Fixture f;
    f.settings.eof_ctrl_z = c.ctrl_z;
    std::string bytes;
    // The pattern contains a Control-Z of its own in the 300-byte cases: byte 150 is 1050, which
    // leaves 26 after division by 256. It must be stored as data and not end the file.
    for (size_t i = 0; i < c.size; ++i) bytes += static_cast<char>(i * 7);
    ASSERT_TRUE(f.receive("data.bin", bytes));
    std::string stored = read_file(f.dir.path() / "DATA.BIN");
    ASSERT_EQ(stored.size(), c.stored);
    EXPECT_EQ(stored.substr(0, c.size), bytes);
    if (c.ctrl_z) {
      EXPECT_EQ(stored.back(), '\x1a');
    }
  }
}

TEST(ReceivedFile, DiskFullAbortsTheFile) {
  for (bool discard : {true, false}) {
    SCOPED_TRACE(discard);
    Fixture f;
    f.settings.incomplete_discard = discard;
    // The first record of 128 bytes fits and the second passes the limit of 200, so the failure
    // comes in the middle of the file and not when it is finished.
    f.files.fail_writes_after(200, FileError::kDiskFull);
    EXPECT_FALSE(f.receive("big.dat", std::string(1000, 'x')));
    EXPECT_EQ(f.display.calls_of("error"), std::vector<std::string>{"error ?Disk full"});
    // The partner gets a general message, while the user's display names the full disk.
    EXPECT_EQ(f.tf.error_packet(), "?Unable to receive data");
    EXPECT_FALSE(f.tf.receiving_file());
    EXPECT_EQ(fs::exists(f.dir.path() / "BIG.DAT"), !discard);
  }
}

TEST(ReceivedFile, CreateAndRenameFailures) {
  Fixture f;
  f.files.fail_creates(FileError::kDenied);
  EXPECT_FALSE(f.tf.create_received_file("x.txt"));
  EXPECT_EQ(f.display.calls_of("error"),
            std::vector<std::string>{"error (not in REMOTE) ?Unable to create file"});
  EXPECT_EQ(f.tf.error_packet(), "?Unable to create file");

  Fixture g;
  // FOO and five "&" fill the eight characters of the name, so with all these taken there is no
  // further name to try and the file is refused.
  for (std::string n :
       {"FOO.TXT", "FOO&.TXT", "FOO&&.TXT", "FOO&&&.TXT", "FOO&&&&.TXT", "FOO&&&&&.TXT"})
    g.dir.write(n, "old");
  EXPECT_FALSE(g.tf.create_received_file("foo.txt"));
  EXPECT_EQ(g.display.calls_of("error"),
            std::vector<std::string>{"error (not in REMOTE) Unable to rename file"});
  EXPECT_EQ(g.tf.error_packet(), "Unable to rename file");
}

TEST(ReceivedFile, PrinterGetsExactBytesThenFormFeed) {
  Fixture f;
  f.settings.destination_disk = false;
  f.settings.eof_ctrl_z = true;
  // 130 bytes are one full record and a remainder of 2, so both ways of writing reach the printer.
  // The Control-Z belongs to the file, and the form feed comes from the separate call after it.
  ASSERT_TRUE(f.receive("list.txt", std::string(130, 'p')));
  f.tf.form_feed();
  EXPECT_EQ(f.files.printer_output(), std::string(130, 'p') + "\x1a\x0c");
  EXPECT_EQ(f.files.printer_closes(), 1);
  EXPECT_TRUE(names_in(f.dir.path()).empty());
}

TEST(ReceivedFile, AbandonedFileFollowsIncomplete) {
  for (bool discard : {true, false}) {
    Fixture f;
    f.settings.incomplete_discard = discard;
    ASSERT_TRUE(f.tf.create_received_file("part.txt"));
    // No full record was written, so the kept file holds just these three bytes.
    const uint8_t held[3] = {'a', 'b', 'c'};
    f.tf.abandon_received_file(held);
    EXPECT_EQ(fs::exists(f.dir.path() / "PART.TXT"), !discard);
    if (!discard) {
      EXPECT_EQ(read_file(f.dir.path() / "PART.TXT"), "abc");
    }
  }
}

TEST(ReceivedFile, ScreenOutputTypesTheReplyAndStoresNothing) {
  Fixture f;
  f.settings.eof_ctrl_z = true;
  f.display.set_screen_output(true);
  std::string reply(130, 'r');
  // A control character in the reply must reach the console unchanged.
  reply[5] = '\x01';
  ASSERT_TRUE(f.receive("Directory of C:", reply));
  // The header is typed as a line of its own before the reply. No Control-Z follows, although the
  // setting is on, because that mark is for stored files.
  EXPECT_EQ(f.console.output(), "\r\nDirectory of C:\r\n" + reply);
  EXPECT_TRUE(names_in(f.dir.path()).empty());
  EXPECT_TRUE(f.display.calls_of("file").empty());
}

}  // namespace
}  // namespace tolvar
