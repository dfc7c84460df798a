// The Linux printer: device files and piped commands.
#include "printer_setup/printer_port.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "tests/printer_setup/temp_dir.h"

namespace quentaro {
namespace {

const std::vector<std::uint8_t> kBytes = {0x1D, 0x1F, 0x1B, 0x38};
const std::string kBytesText = "\x1D\x1F\x1B\x38";

// The file must end up as the seven old bytes followed by the four new ones, so opening may
// neither truncate it nor start writing at its beginning.
TEST(PrinterPortTest, ExistingFileIsWrittenAtItsEnd) {
  TempDir dir;
  const std::string path = dir.file("lp");
  write_all(path, "earlier");
  PrinterPort port(path);
  ASSERT_TRUE(port.open()) << port.error();
  EXPECT_TRUE(port.write(kBytes));
  EXPECT_TRUE(port.close());
  EXPECT_EQ(read_all(path), "earlier" + kBytesText);
  EXPECT_EQ(port.error(), "");
}

TEST(PrinterPortTest, MissingOrUnwritablePrinterDoesNotOpen) {
  TempDir dir;
  const std::string missing = dir.file("lp0");
  PrinterPort absent(missing);
  EXPECT_FALSE(absent.open());
  EXPECT_EQ(absent.error(), "cannot open printer " + missing + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing device must not become a file";

  // Joining an empty name to the directory gives the directory's own path, so this tries to open a
  // directory for writing.
  PrinterPort directory(dir.file(""));
  EXPECT_FALSE(directory.open());
  EXPECT_NE(directory.error().find("Is a directory"), std::string::npos) << directory.error();
}

TEST(PrinterPortTest, AFifoWithoutAReaderOrALinkIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PrinterPort port(fifo);
  EXPECT_FALSE(port.open());  // without O_NONBLOCK this would wait for a reader for ever
  EXPECT_EQ(port.error(), "cannot open printer " + fifo + ": nothing reads from it");

  // The target is an ordinary writable file, so the refusal must come from the link itself.
  // Reading it back shows that the attempt did not truncate it either.
  const std::string target = dir.file("target");
  write_all(target, "kept");
  std::filesystem::create_symlink(target, dir.file("link"));
  PrinterPort link(dir.file("link"));
  EXPECT_FALSE(link.open());
  EXPECT_EQ(read_all(target), "kept");
}

TEST(PrinterPortTest, CommandGetsTheBytesOnItsInput) {
  TempDir dir;
  const std::string out = dir.file("out");
  PrinterPort port("|cat > '" + out + "'");
  ASSERT_TRUE(port.open()) << port.error();
  EXPECT_TRUE(port.write(kBytes));
  // The file is read right after this, so close() has to wait for the command to end; otherwise
  // cat might still be writing.
  EXPECT_TRUE(port.close()) << port.error();
  EXPECT_EQ(read_all(out), kBytesText);
}

TEST(PrinterPortTest, FailingCommandIsReportedAtClose) {
  struct Case {
    std::string command;
    std::string error;
  };
  // Every command first drains its input, so the write succeeds and the failure can show only at
  // close. The shell gives status 127 for a command it cannot find, and $$ is the shell itself,
  // which SIGTERM (15) then ends.
  const Case cases[] = {
      {"|cat >/dev/null; exit 3", "printer command 'cat >/dev/null; exit 3' ended with status 3"},
      {"|cat >/dev/null; no-such-command-quentaro 2>/dev/null", "ended with status 127"},
      {"|cat >/dev/null; kill -TERM $$", "was ended by signal 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    PrinterPort port(c.command);
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.write(kBytes));
    EXPECT_FALSE(port.close());
    EXPECT_NE(port.error().find(c.error), std::string::npos) << port.error();
  }
}

TEST(PrinterPortTest, CommandThatReadsNothingFailsTheWriteWithoutKillingUs) {
  // More than a pipe holds, so the write must meet the command's end.
  const std::vector<std::uint8_t> lots(1 << 20, 'x');
  PrinterPort port("|exit 0");
  ASSERT_TRUE(port.open());
  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the test
  // process. The failure must come back as an ordinary error instead.
  EXPECT_FALSE(port.write(lots));
  EXPECT_EQ(port.error(), "cannot write to printer command 'exit 0': Broken pipe");
  // close() judges just the command's own status, and its success does not clear the message of
  // the failed write. A caller therefore has to look at both results.
  EXPECT_TRUE(port.close()) << "the command itself succeeded";
  EXPECT_EQ(port.error(), "cannot write to printer command 'exit 0': Broken pipe");
}

}  // namespace
}  // namespace quentaro
