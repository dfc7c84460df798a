// RECEIVE and SERVER with the test playing the sender on the relay's other
// line, packet by packet: a termination signal after the answer to the
// second data packet (under INCOMPLETE KEEP the kept file holds every byte
// acknowledged, whichever signal it was), and a sender that cancels its
// file (the receiver says so and the command fails; the server's log says
// what became of it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

#include "protocol/packet.h"
#include "tests/support/file_contents.h"
#include "tests/support/process.h"
#include "tests/support/relay_pair.h"

namespace tolvar::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The sender's end of the line, raw.
class SenderEnd {
 public:
  explicit SenderEnd(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) return;
    struct termios t;
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~SenderEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  SenderEnd(const SenderEnd&) = delete;
  SenderEnd& operator=(const SenderEnd&) = delete;
  bool is_open() const { return fd_ >= 0; }

  void send(int seq, uint8_t type, const std::string& data) {
    std::array<uint8_t, kMaxPacket> out{};
    size_t n =
        build_packet({}, seq, type,
                     std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 1, out);
    for (size_t done = 0; done < n;) {
      ssize_t put = ::write(fd_, out.data() + done, n - done);
      if (put > 0) done += static_cast<size_t>(put);
      struct pollfd p = {fd_, POLLOUT, 0};
      if (put <= 0) poll(&p, 1, 1000);
    }
  }
  // The type of the next packet that comes (0 after 10 s of nothing).
  uint8_t answer() {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      size_t mark = held_.find('\x01');
      if (mark != std::string::npos) {
        size_t end = held_.find('\r', mark);
        if (end != std::string::npos && end >= mark + 3) {
          const auto type = static_cast<uint8_t>(held_[mark + 3]);
          held_.erase(0, end + 1);
          return type;
        }
      }
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got > 0) held_.append(buf, static_cast<size_t>(got));
    }
    return 0;
  }

 private:
  int fd_;
  std::string held_;
};

TEST(PlayedSender, ATerminationUnderKeepKeepsEveryAcknowledgedByte) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    LineRelay relay;
    ASSERT_TRUE(relay.started()) << relay.error();
    TempDir dir;
    PlainProgram receiver(relay.b(), dir.path(), "set incomplete keep\nreceive\n");
    SenderEnd line(relay.a());
    ASSERT_TRUE(line.is_open());
    const std::string data(80, 'k');
    line.send(0, 'S', "~* @-#Y1~");
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    line.send(1, 'F', "PART.TXT");
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    line.send(2, 'D', data);
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    line.send(3, 'D', data);
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    receiver.signal(sig);
    EXPECT_NE(receiver.wait(std::chrono::seconds(10)), -1) << receiver.output();
    // 160 bytes were acknowledged: one whole record and 32 held for the next.
    EXPECT_EQ(read_file(dir.path() / "PART.TXT"), data + data) << receiver.output();
    relay.finish();
  }
}

TEST(PlayedSender, AFileTheSenderCancelsIsReportedAndTheCommandFails) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    LineRelay relay;
    ASSERT_TRUE(relay.started()) << relay.error();
    TempDir dir;
    PlainProgram receiver(relay.b(), dir.path(),
                          keep ? "set incomplete keep\nreceive\n" : "receive\n");
    SenderEnd line(relay.a());
    ASSERT_TRUE(line.is_open());
    line.send(0, 'S', "~* @-#Y1~");
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    line.send(1, 'F', "PART.TXT");
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    line.send(2, 'D', "some of it");
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    line.send(3, 'Z', "D");
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    line.send(4, 'B', "");
    ASSERT_EQ(line.answer(), 'Y') << receiver.output();
    receiver.close_input();
    EXPECT_EQ(receiver.wait(std::chrono::seconds(10)), 0) << receiver.output();
    const std::string out = receiver.output();
    EXPECT_TRUE(has(out, keep ? "File cancelled by the sender: kept"
                              : "File cancelled by the sender: discarded"))
        << out;
    EXPECT_TRUE(has(out, "Receiving: Interrupted")) << out;
    EXPECT_FALSE(has(out, "Completed")) << out;
    EXPECT_EQ(std::filesystem::exists(dir.path() / "PART.TXT"), keep);
    relay.finish();
  }
}

// The same from the command line: the failed command's exit status.
TEST(PlayedSender, ACancelledFileFailsACommandLineReceive) {
  LineRelay relay;
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir dir;
  Process receiver = Process::start(
      {"/usr/bin/env", "HOME=" + dir.str(), TOLVAR_PROGRAM, "--com1", relay.b(), "receive"},
      dir.str());
  SenderEnd line(relay.a());
  ASSERT_TRUE(line.is_open());
  line.send(0, 'S', "~* @-#Y1~");
  ASSERT_EQ(line.answer(), 'Y');
  line.send(1, 'F', "PART.TXT");
  ASSERT_EQ(line.answer(), 'Y');
  line.send(2, 'Z', "D");
  ASSERT_EQ(line.answer(), 'Y');
  line.send(3, 'B', "");
  ASSERT_EQ(line.answer(), 'Y');
  EXPECT_EQ(receiver.finish(), 1) << receiver.output();
  relay.finish();
}

// A client that cancels its upload to a server: the server's log line says
// what became of the file, under its local name, and not "Completed".
TEST(PlayedSender, AServersLogTellsWhatBecameOfACancelledUpload) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    LineRelay relay;
    ASSERT_TRUE(relay.started()) << relay.error();
    TempDir dir;
    dir.write("BIG.TXT", "there before");
    PlainProgram server(relay.b(), dir.path(), keep ? "set incomplete keep\nserver\n" : "server\n");
    SenderEnd line(relay.a());
    ASSERT_TRUE(line.is_open());
    line.send(0, 'S', "~* @-#Y1~");
    ASSERT_EQ(line.answer(), 'Y') << server.output();
    line.send(1, 'F', "BIG.TXT");
    ASSERT_EQ(line.answer(), 'Y') << server.output();
    line.send(2, 'D', "the start");
    ASSERT_EQ(line.answer(), 'Y') << server.output();
    line.send(3, 'Z', "D");
    ASSERT_EQ(line.answer(), 'Y') << server.output();
    line.send(4, 'B', "");
    ASSERT_EQ(line.answer(), 'Y') << server.output();
    line.send(0, 'G', "F");
    ASSERT_EQ(line.answer(), 'Y') << server.output();
    server.close_input();
    EXPECT_EQ(server.wait(std::chrono::seconds(10)), 0) << server.output();
    const std::string out = server.output();
    EXPECT_TRUE(has(out, keep ? "Server: SEND -> BIG&.TXT (kept): Interrupted"
                              : "Server: SEND -> BIG&.TXT (discarded): Interrupted"))
        << out;
    EXPECT_EQ(read_file(dir.path() / "BIG.TXT"), "there before");
    EXPECT_EQ(std::filesystem::exists(dir.path() / "BIG&.TXT"), keep);
    relay.finish();
  }
}

}  // namespace
}  // namespace tolvar::testing
