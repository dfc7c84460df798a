// Run as another terminal program's transfer command (--com1 -, with the
// display drawn on the controlling terminal and wiped at exit), the
// program leaves one line per transfer on standard error: the command,
// the file, the outcome and the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/process.h"
#include "tests/support/relay_pair.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

const std::string kBin = TOLVAR_BIN;

// The program run by a terminal program: its controlling terminal is
// `tty`, where it draws its screen; standard input and output are the
// line, standard error the file `err`.
Process start_beside_line(Pty& tty, const TempDir& dir, const std::string& line,
                          const std::string& commands, const std::string& err) {
  const std::string cmd = "cd " + shell_quote(dir.str()) + " && exec " + shell_quote(kBin) +
                          " --com1 - " + shell_quote(commands) + " <" + line + " >" + line + " 2>" +
                          shell_quote(err);
  return Process::start_on(tty, {"/bin/sh", "-c", cmd},
                           {"HOME=" + dir.str(), "PATH=/usr/bin:/bin", "TERM=xterm"});
}

TEST(TransferOutcomes, BesideTheLineEachTransferLeavesALineOnStandardError) {
  TempDir client, served;
  client.write("notes.txt", "some notes\n");
  served.write("HELLO.TXT", "hello\n");
  LineRelay relay;
  ASSERT_TRUE(relay.started()) << relay.error();
  Process server = Process::start(
      {"/usr/bin/env", "HOME=" + served.str(), kBin, "--com1", relay.b(), "server"}, served.str());
  Pty tty;
  ASSERT_TRUE(tty.ok());
  tty.set_window(25, 80);
  const std::string err = (client.path() / "stderr.txt").string();
  Process run = start_beside_line(tty, client, relay.a(),
                                  "send notes.txt, get hello.txt, get nosuch.txt, finish", err);
  const int status = run.finish([&] { tty.pump(50); });
  server.finish();
  // The screen was drawn on the terminal, not on standard error.
  EXPECT_TRUE(has(tty.output(), "File name")) << tty.output();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(err),
            "tolvar-ms: send notes.txt: NOTES.TXT: Completed\n"
            "tolvar-ms: get hello.txt: hello.txt HELLO.TXT: Completed\n"
            "tolvar-ms: get nosuch.txt: nosuch.txt: Failed: Tolvar-MS: File not found\n");
  EXPECT_EQ(read_file(served.path() / "NOTES.TXT"), "some notes\n");
}

}  // namespace
}  // namespace tolvar::testing
