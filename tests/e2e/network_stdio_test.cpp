// The built program on network lines (two processes joined by tcp-listen:
// and tcp: on loopback) and on standard input and output (--com1 -, as the
// file-transfer program of another terminal program), with the exit status
// of its command-line commands.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/process.h"
#include "tests/support/relay_pair.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kBin = TOLVAR_BIN;

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The program in `dir` (drive C: and HOME, so no init file of the user's
// is found), stdin and stdout on the test's pipes.
Process start_in(const TempDir& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/env", "HOME=" + dir.str(), kBin};
  argv.insert(argv.end(), args.begin(), args.end());
  return Process::start(argv, dir.str());
}

// A listener started and waiting; false when it did not say so.
bool listening(Process& p) {
  return p.wait_for("is waiting for a connection (Ctrl-C gives up)");
}

TEST(NetworkLines, TwoProgramsJoinedOverLoopbackMoveAMebibyteIntact) {
  TempDir a, b;
  const std::string data = random_bytes(1 << 20, 18);
  a.write("random.bin", data);
  const std::string port = std::to_string(free_loopback_port());
  Process receiver = start_in(b, {"--com1", "tcp-listen:127.0.0.1:" + port, "receive"});
  ASSERT_TRUE(listening(receiver)) << receiver.output();
  Process sender = start_in(a, {"--com1", "tcp:127.0.0.1:" + port, "send random.bin"});
  EXPECT_EQ(sender.finish(), 0) << sender.output();
  EXPECT_EQ(receiver.finish(), 0) << receiver.output();
  EXPECT_TRUE(has(sender.output(), "Sending: Completed")) << sender.output();
  EXPECT_TRUE(read_file(b.path() / "RANDOM.BIN") == data);
}

// The listener killed mid-transfer: the sender says which line was lost,
// its transfer fails, and it goes on; its next command connects again.
TEST(NetworkLines, AListenerThatGoesMidTransferIsALostLineAndTheNextCommandConnects) {
  TempDir a, b1, b2;
  a.write("big.bin", random_bytes(8 << 20, 1));
  a.write("small.txt", "after the drop\n");
  const std::string port = std::to_string(free_loopback_port());
  const std::string listen = "tcp-listen:127.0.0.1:" + port;
  const std::string line = "tcp:127.0.0.1:" + port;

  Process first = start_in(b1, {"--com1", listen, "receive"});
  ASSERT_TRUE(listening(first));
  Process sender = start_in(a, {"--com1", line});
  ASSERT_TRUE(sender.type("send big.bin\n"));
  ASSERT_TRUE(sender.wait_for("File name: BIG.BIN")) << sender.output();
  std::this_thread::sleep_for(200ms);
  kill(first.pid(), SIGKILL);
  first.finish();
  ASSERT_TRUE(sender.wait_for("?COM1 line " + line + " was lost: ")) << sender.output();
  ASSERT_TRUE(sender.wait_for("Sending: Failed")) << sender.output();

  Process second = start_in(b2, {"--com1", listen, "receive"});
  ASSERT_TRUE(listening(second));
  ASSERT_TRUE(sender.type("send small.txt\n"));
  ASSERT_TRUE(sender.wait_for("Sending: Completed")) << sender.output();
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(sender.finish(), 0);  // the prompt's commands: no exit status of their own
  EXPECT_EQ(read_file(b2.path() / "SMALL.TXT"), "after the drop\n");
}

TEST(NetworkLines, ARefusedConnectionNamesTheLineAndGivesStatus2) {
  TempDir a;
  a.write("x.txt", "x");
  const std::string line = "tcp:127.0.0.1:" + std::to_string(free_loopback_port());
  Process sender = start_in(a, {"--com1", line, "send x.txt"});
  EXPECT_EQ(sender.finish(), 2);
  EXPECT_TRUE(
      has(sender.output(), "?COM1 line " + line + " cannot be connected: Connection refused"))
      << sender.output();
}

// The exit status of a client run against a server: the worst of what its
// GET, REMOTE and FINISH came to.
TEST(NetworkLines, AClientRunsExitStatusTellsWhatItsServerCommandsCameTo) {
  struct Case {
    std::string commands;
    int status;
  };
  const Case cases[] = {
      {"get hello.txt, finish", 0},
      {"get nosuch.txt, finish", 1},         // refused: no such file
      {"remote type hello.txt, finish", 1},  // refused: not a command this server serves
      {"finish, get hello.txt", 1},          // no server left to answer
  };
  for (const Case& c : cases) {
    TempDir served, client;
    served.write("HELLO.TXT", "hello\n");
    const std::string port = std::to_string(free_loopback_port());
    Process server = start_in(served, {"--com1", "tcp-listen:127.0.0.1:" + port, "server"});
    ASSERT_TRUE(listening(server)) << server.output();
    Process run = start_in(client, {"--com1", "tcp:127.0.0.1:" + port, c.commands});
    EXPECT_EQ(run.finish(), c.status) << c.commands << "\n" << run.output();
    server.finish();
  }
}

// "--com1 -" in a shell command, as a terminal program runs its transfer
// program: standard input and output are the line (here one side of the
// line relay, a terminal: made raw, and put back after), with no
// controlling terminal, so the console is plain text on standard error.
class StdioLine : public ::testing::Test {
 protected:
  // The sender's shell command, run in a session of its own.
  Process start_sender(const std::string& relay_side, const std::string& commands) {
    std::string cmd = "exec setsid " + shell_quote(kBin) + " --com1 - " + shell_quote(commands) +
                      " <" + relay_side + " >" + relay_side + " 2>" +
                      shell_quote((a_.path() / "console.txt").string());
    return Process::start({"/usr/bin/env", "HOME=" + a_.str(), "/bin/sh", "-c", cmd}, a_.str());
  }
  std::string console() { return read_file(a_.path() / "console.txt"); }

  TempDir a_, b_;
};

TEST_F(StdioLine, ATransferFromAShellCommandArrivesIntactWithStatus0) {
  const std::string data = random_bytes(256 << 10, 3);
  a_.write("data.bin", data);
  LineRelay relay;
  ASSERT_TRUE(relay.started()) << relay.error();
  Process receiver = start_in(b_, {"--com1", relay.b(), "receive"});
  Process sender = start_sender(relay.a(), "send data.bin");
  EXPECT_EQ(sender.finish(), 0) << console();
  EXPECT_EQ(receiver.finish(), 0) << receiver.output();
  EXPECT_TRUE(has(console(), "Sending: Completed")) << console();
  EXPECT_TRUE(read_file(b_.path() / "DATA.BIN") == data);
}

TEST_F(StdioLine, AnInterruptedTransferGivesStatus1) {
  a_.write("data.bin", random_bytes(64 << 10, 4));
  LineRelay relay({"--baud", "9600"});  // slow enough to be interrupted midway
  ASSERT_TRUE(relay.started()) << relay.error();
  Process receiver = start_in(b_, {"--com1", relay.b(), "receive"});
  Process sender = start_sender(relay.a(), "send data.bin");
  for (int i = 0; i < 200 && !has(console(), "File name: DATA.BIN"); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(has(console(), "File name: DATA.BIN")) << console();
  std::this_thread::sleep_for(500ms);
  kill(sender.pid(), SIGINT);
  EXPECT_EQ(sender.finish(), 1) << console();
}

// A pty: host that is a second program, on "--com1 -": its line is its
// terminal, so its console goes nowhere, and it answers the first request
// (not its terminal's echo of it, which would come back before it started).
TEST(StdioLineHost, ASecondProgramAsAPtyHostServesFromTheFirstCommand) {
  TempDir served, client;
  served.write("HELLO.TXT", "hello from the host\n");
  const std::string host = "pty:cd " + shell_quote(served.str()) + " && HOME=. exec " +
                           shell_quote(kBin) + " --com1 - server";
  Process run = start_in(client, {"--com1", host, "get hello.txt, finish"});
  EXPECT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(read_file(client.path() / "HELLO.TXT"), "hello from the host\n");
  EXPECT_FALSE(has(run.output(), "Entering server mode")) << run.output();
}

}  // namespace
}  // namespace tolvar::testing
