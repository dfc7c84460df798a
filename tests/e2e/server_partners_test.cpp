// A server on a listening line stays up from one partner to the next: two
// clients one after the other against one server, which logs each one's
// arrival and departure and ends at the second one's FINISH.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

const std::string kBin = TOLVAR_BIN;

Process start_in(const TempDir& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/env", "HOME=" + dir.str(), kBin};
  argv.insert(argv.end(), args.begin(), args.end());
  return Process::start(argv, dir.str());
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ServerPartners, TwoClientsOneAfterTheOtherAgainstOneListeningServer) {
  TempDir served, first_dir, second_dir;
  served.write("HELLO.TXT", "hello\n");
  served.write("OTHER.TXT", "other\n");
  const std::string port = std::to_string(free_loopback_port());
  const std::string listen = "tcp-listen:" + port;  // loopback only
  const std::string waiting = "COM1 line " + listen + " is waiting for a connection";
  Process server = start_in(served, {"--com1", listen, "server"});
  ASSERT_TRUE(server.wait_for(waiting)) << server.output();

  // The first leaves without FINISH: the server listens again.
  Process first = start_in(first_dir, {"--com1", "tcp:127.0.0.1:" + port, "get hello.txt"});
  EXPECT_EQ(first.finish(), 0) << first.output();
  ASSERT_TRUE(server.wait_for(" left\n" + waiting)) << server.output();

  Process second =
      start_in(second_dir, {"--com1", "tcp:127.0.0.1:" + port, "get other.txt, finish"});
  EXPECT_EQ(second.finish(), 0) << second.output();
  EXPECT_TRUE(server.wait_for("server mode ends")) << server.output();
  EXPECT_EQ(server.finish(), 0) << server.output();

  EXPECT_EQ(read_file(first_dir.path() / "HELLO.TXT"), "hello\n");
  EXPECT_EQ(read_file(second_dir.path() / "OTHER.TXT"), "other\n");
  const std::string& log = server.output();
  EXPECT_EQ(count(log, "\nPartner 127.0.0.1:"), 3u) << log;  // two arrivals, one departure
  EXPECT_EQ(count(log, " connected\n"), 2u) << log;
  EXPECT_EQ(count(log, waiting), 2u) << log;
  EXPECT_EQ(count(log, "Server: GET hello.txt -> HELLO.TXT: Completed"), 1u) << log;
  EXPECT_EQ(count(log, "Server: GET other.txt -> OTHER.TXT: Completed"), 1u) << log;
  EXPECT_EQ(count(log, "Server: FINISH -> acknowledged, server mode ends"), 1u) << log;
}

}  // namespace
}  // namespace tolvar::testing
