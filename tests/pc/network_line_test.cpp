// Network lines over loopback and the line on standard input and output,
// driven through the serial port driver on the Linux platform.
#include "pc/linux/network_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pc/linux/linux_line.h"
#include "pc/linux/linux_platform.h"
#include "pc/linux/stdio_line.h"
#include "pc/linux/tty_settings.h"
#include "pc/serial_port.h"
#include "tests/support/linux_platform_fixture.h"
#include "tests/support/process.h"

namespace tolvar::linux_pc {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::free_loopback_port;

// The test's end of a connection.
int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listen_on(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string read_some(int fd, size_t n) {
  std::string got;
  char buf[256];
  while (got.size() < n) {
    ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// Bytes of every value, more than a line holds back (4 KiB) twice over.
std::string long_run() {
  std::string run;
  for (int i = 0; i < 10'000; ++i) run += static_cast<char>((i * 7 + i / 256) % 256);
  return run;
}
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A run written at once goes out whole and in order, held back in pieces
// of what the line holds: on a device line and on standard output.
TEST(LineRuns, ARunLongerThanTheLineHoldsGoesOutWholeAndInOrder) {
  const std::string run = long_run();
  auto through = [&](SerialLine& line, int far_end) {
    std::string got;
    std::thread reader([&] { got = read_some(far_end, run.size()); });
    std::string reason;
    EXPECT_EQ(line.write_run(bytes_of(run), 1000, reason), SerialLine::Io::kOk) << reason;
    EXPECT_EQ(line.flush(reason), SerialLine::Io::kOk) << reason;
    reader.join();
    return got;
  };
  tolvar::testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  pty.hold_slave();
  {
    LinuxLine device(pty.slave());
    std::string reason;
    ASSERT_TRUE(device.open(reason)) << reason;
    EXPECT_TRUE(through(device, pty.master()) == run) << "device line";
  }
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  {
    StdioLine stdio(pty.hold_slave(), out[1]);
    std::string reason;
    ASSERT_TRUE(stdio.open(reason)) << reason;
    EXPECT_TRUE(through(stdio, out[0]) == run) << "standard output";
    stdio.close();
    EXPECT_EQ(stdio.write_run(bytes_of(run), 10, reason), SerialLine::Io::kLost);
  }
  ::close(out[0]);
  ::close(out[1]);
}

// The plain-console platform; COM1 is the line under
// test, COM2 a device that is not there.
class NetworkLineTest : public LinuxPlatformFixture {
 protected:
  void TearDown() override { port_.reset(); }
  SerialPort& port_on(const std::string& name) {
    port_ = std::make_unique<SerialPort>(*platform_, settings_, platform_->serial_line(name),
                                         platform_->serial_line("/nonexistent/com2"));
    return *port_;
  }
  // A wait of the platform, which sends what the line held back.
  void let_it_out() { platform_->wait(platform_->now()); }
  std::string take_input(SerialPort& port) {
    std::string got;
    while (auto c = port.port_input()) got += static_cast<char>(c->ch);
    return got;
  }

  Settings settings_;
  std::unique_ptr<SerialPort> port_;
};

TEST(NetworkLineName, FormsAndWhyABadOneCannotBeUsed) {
  struct Case {
    std::string name;
    bool listen;
    std::string host, port, error;
  };
  const Case cases[] = {
      {"tcp:localhost:2323", false, "localhost", "2323", ""},
      {"tcp:[::1]:7", false, "::1", "7", ""},
      {"tcp-listen:5000", true, "", "5000", ""},
      {"tcp-listen:127.0.0.1:5000", true, "127.0.0.1", "5000", ""},
      {"tcp:localhost", false, "", "", "cannot be opened: give tcp:HOST:PORT"},
      {"tcp::23", false, "", "", "cannot be opened: give tcp:HOST:PORT"},
      {"tcp:::1:23", false, "", "", "cannot be opened: give tcp:HOST:PORT"},
      {"tcp:host:0", false, "", "", "cannot be opened: \"0\" is not a port number (1-65535)"},
      {"tcp:host:telnet", false, "", "",
       "cannot be opened: \"telnet\" is not a port number (1-65535)"},
      {"tcp-listen:70000", true, "", "",
       "cannot be opened: \"70000\" is not a port number (1-65535)"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_network_line_name(c.name)) << c.name;
    NetworkSpec spec = parse_network_name(c.name);
    EXPECT_EQ(spec.error, c.error) << c.name;
    if (!c.error.empty()) continue;
    EXPECT_EQ(spec.listen, c.listen) << c.name;
    EXPECT_EQ(spec.host, c.host) << c.name;
    EXPECT_EQ(spec.port, c.port) << c.name;
  }
  EXPECT_FALSE(is_network_line_name("/dev/tcp:1"));
  NetworkLine bad("tcp:nowhere");
  std::string reason;
  EXPECT_FALSE(bad.open(reason));
  EXPECT_EQ(reason, "cannot be opened: give tcp:HOST:PORT");
}

// Connecting: refused gives the line's message and counts as a line that
// cannot be used; once something listens, the next use connects, with
// TCP_NODELAY, and bytes go both ways; the other end closing is a lost
// line, and the use after it connects again.
TEST_F(NetworkLineTest, ConnectsWhenUsedSaysWhenRefusedOrDroppedAndConnectsAgain) {
  int port = free_loopback_port();
  std::string name = "tcp:127.0.0.1:" + std::to_string(port);
  SerialPort& p = port_on(name);
  EXPECT_FALSE(p.port_setup());
  EXPECT_EQ(p.setup_refusals(), 1u);
  EXPECT_NE(console_text().find("?COM1 line " + name + " cannot be connected: Connection refused"),
            std::string::npos);

  int listener = listen_on(port);
  ASSERT_GE(listener, 0);
  ASSERT_TRUE(p.port_setup());
  int far = accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  getsockopt(platform_->serial_line(name).wait_handle(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
  EXPECT_NE(nodelay, 0);

  // A packet's bytes are held until the program waits, then go out together.
  for (char c : std::string("abc")) ASSERT_TRUE(p.port_output(static_cast<uint8_t>(c)));
  pollfd nothing_yet{far, POLLIN, 0};
  EXPECT_EQ(poll(&nothing_yet, 1, 50), 0);
  let_it_out();
  EXPECT_EQ(read_some(far, 3), "abc");
  ASSERT_EQ(::write(far, "hello", 5), 5);
  ASSERT_TRUE(wait_until([&] { return p.held() == 5; }));
  EXPECT_EQ(take_input(p), "hello");

  ::close(far);
  ASSERT_TRUE(wait_until([&] { return p.line_lost(); }));
  EXPECT_NE(
      console_text().find("?COM1 line " + name + " was lost: the other end closed the connection"),
      std::string::npos);
  p.port_restore();

  ASSERT_TRUE(p.port_setup());
  far = accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);
  ASSERT_TRUE(p.port_output('b'));
  let_it_out();
  EXPECT_EQ(read_some(far, 1), "b");
  EXPECT_EQ(p.setup_refusals(), 1u);
  ::close(far);
  ::close(listener);
}

// Listening: the command waits in the platform's wait, saying so, until a
// partner connects; one partner only; when it goes, the next use waits for
// a new one.
// The same on a network line, through the port: the run goes out whole
// and in order, with the part that did not fill the line's hold at the
// next wait.
TEST_F(NetworkLineTest, ARunLongerThanTheLineHoldsGoesOutWholeAndInOrder) {
  const int port = free_loopback_port();
  const int listener = listen_on(port);
  ASSERT_GE(listener, 0);
  SerialPort& p = port_on("tcp:127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(p.port_setup());
  const int far = accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);
  const std::string run = long_run();
  std::string got;
  std::thread reader([&] { got = read_some(far, run.size()); });
  EXPECT_TRUE(p.port_output(bytes_of(run)));
  let_it_out();
  reader.join();
  EXPECT_TRUE(got == run);
  ::close(far);
  ::close(listener);
}

TEST_F(NetworkLineTest, ListensForOnePartnerAndAgainAfterItLeaves) {
  int port = free_loopback_port();
  std::string name = "tcp-listen:127.0.0.1:" + std::to_string(port);
  SerialPort& p = port_on(name);
  int far = -1;
  std::thread partner([&] {
    std::this_thread::sleep_for(200ms);
    far = connect_to(port);
    if (far >= 0) ::write(far, "hi", 2);
  });
  Millis start = platform_->now();
  ASSERT_TRUE(p.port_setup());
  partner.join();
  ASSERT_GE(far, 0);
  EXPECT_GE(platform_->now() - start, 150);
  EXPECT_NE(
      console_text().find("COM1 line " + name + " is waiting for a connection (Ctrl-C gives up)"),
      std::string::npos);
  ASSERT_TRUE(wait_until([&] { return p.held() == 2; }));
  EXPECT_EQ(take_input(p), "hi");
  EXPECT_EQ(connect_to(port), -1);  // no one else is let in

  ::close(far);
  ASSERT_TRUE(wait_until([&] { return p.line_lost(); }));
  p.port_restore();
  std::thread again([&] {
    std::this_thread::sleep_for(100ms);
    far = connect_to(port);
  });
  ASSERT_TRUE(p.port_setup());
  again.join();
  ASSERT_GE(far, 0);
  ASSERT_TRUE(p.port_output('z'));
  let_it_out();
  EXPECT_EQ(read_some(far, 1), "z");
  ::close(far);
}

// Without an address the line listens on loopback only; the partner is
// named by its address and port.
TEST_F(NetworkLineTest, ListensOnLoopbackUnlessAnAddressIsGivenAndNamesThePartner) {
  struct Case {
    std::string form;  // before the port
    sa_family_t family;
    std::string address;
  };
  const Case cases[] = {{"tcp-listen:", AF_INET, "127.0.0.1"},
                        {"tcp-listen:0.0.0.0:", AF_INET, "0.0.0.0"}};
  for (const Case& c : cases) {
    int port = free_loopback_port();
    NetworkLine line(c.form + std::to_string(port));
    std::string reason;
    EXPECT_FALSE(line.open(reason));
    ASSERT_EQ(reason, "") << c.form;
    ASSERT_EQ(line.open_pending(), SerialLine::Pending::kReadable);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ASSERT_EQ(getsockname(line.wait_handle(), reinterpret_cast<sockaddr*>(&bound), &len), 0);
    ASSERT_EQ(bound.ss_family, c.family) << c.form;
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&bound)->sin_addr, text, sizeof text);
    EXPECT_EQ(text, c.address) << c.form;
    EXPECT_TRUE(line.may_return());

    int far = connect_to(port);
    ASSERT_GE(far, 0);
    ASSERT_TRUE(wait_until([&] { return line.open(reason); })) << reason;
    sockaddr_in mine{};
    len = sizeof mine;
    getsockname(far, reinterpret_cast<sockaddr*>(&mine), &len);
    EXPECT_EQ(line.partner(), "127.0.0.1:" + std::to_string(ntohs(mine.sin_port)));
    ::close(far);
  }
}

// A Ctrl-C from outside (SIGINT) gives the wait up: the command ends with
// the line's message, and the port is free for the next try.
TEST_F(NetworkLineTest, SigintGivesUpTheWaitForAPartner) {
  int port = free_loopback_port();
  std::string name = "tcp-listen:127.0.0.1:" + std::to_string(port);
  SerialPort& p = port_on(name);
  std::thread ctrl_c([] {
    std::this_thread::sleep_for(200ms);
    kill(getpid(), SIGINT);
  });
  EXPECT_FALSE(p.port_setup());
  ctrl_c.join();
  EXPECT_EQ(p.setup_give_ups(), 1u);
  EXPECT_EQ(p.setup_refusals(), 0u);
  EXPECT_NE(console_text().find("?COM1 line " + name + " got no connection: the wait was given up"),
            std::string::npos);
  int listener = listen_on(port);  // the port was given back
  EXPECT_GE(listener, 0);
  ::close(listener);
}

// The speed of a network line is a setting: read at start-up and changed
// by SET BAUD without connecting.
TEST_F(NetworkLineTest, SpeedIsASettingThatNeedsNoConnection) {
  std::string name = "tcp:127.0.0.1:" + std::to_string(free_loopback_port());
  SerialPort& p = port_on(name);
  p.read_baud();
  SerialLine& line = platform_->serial_line(name);
  EXPECT_FALSE(line.is_open());
  EXPECT_EQ(kBaudRates[settings_.current_port().baud_index].bps, 9600u);
  uint16_t before = settings_.current_port().baud_index;
  settings_.current_port().baud_index = 8;  // 1200
  p.set_baud(before);
  EXPECT_EQ(settings_.current_port().baud_index, 8);
  EXPECT_EQ(line.speed(), 1200u);
  EXPECT_FALSE(line.is_open());
  EXPECT_EQ(console_text().find('?'), std::string::npos) << console_text();
}

// "-": pipes are used as they are (their flags untouched), the end of
// input is a lost line; a terminal is raw while open and restored after.
TEST(StdioLine, PipesAsTheyAreAndATerminalRawUntilClosed) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  {
    StdioLine line(in[0], out[1]);
    std::string reason;
    ASSERT_TRUE(line.open(reason)) << reason;
    EXPECT_TRUE(line.speed_is_setting());
    EXPECT_EQ(fcntl(in[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(line.write('x', 100, reason), SerialLine::Io::kOk);
    EXPECT_EQ(line.flush(reason), SerialLine::Io::kOk);
    EXPECT_EQ(read_some(out[0], 1), "x");
    uint8_t buf[16];
    size_t got = 0;
    EXPECT_EQ(line.read(buf, got, reason), SerialLine::Io::kOk);
    EXPECT_EQ(got, 0u);  // nothing there: no waiting
    ASSERT_EQ(::write(in[1], "data", 4), 4);
    ::close(in[1]);
    EXPECT_EQ(line.read(buf, got, reason), SerialLine::Io::kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "data");
    EXPECT_EQ(line.read(buf, got, reason), SerialLine::Io::kLost);
    EXPECT_EQ(reason, "was lost: its input ended");
  }
  for (int fd : {in[0], out[0], out[1]}) ::close(fd);

  tolvar::testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  int slave = pty.hold_slave();
  tty::Saved before{};
  ASSERT_TRUE(tty::save(slave, before));
  {
    StdioLine line(slave, slave);
    std::string reason;
    ASSERT_TRUE(line.open(reason)) << reason;
    EXPECT_FALSE(line.speed_is_setting());
    ASSERT_EQ(line.write('\n', 100, reason), SerialLine::Io::kOk);
    ASSERT_EQ(line.flush(reason), SerialLine::Io::kOk);
    EXPECT_EQ(pty.read(1), "\n");  // raw: no CR added
  }
  tty::Saved after{};
  ASSERT_TRUE(tty::save(slave, after));
  EXPECT_EQ(std::memcmp(before.bytes, after.bytes, sizeof before.bytes), 0);
}

// What is written waits for the next flush and goes out in pieces the
// output takes without blocking (its flags are left as they are: here a
// pipe that blocks). A packet is one write on a pipe and on a terminal; a
// pipe nobody reads fills, and the flush gives up after its wait with what
// went out intact.
TEST(StdioLine, WritesAreHeldAndSentInPiecesTheOutputTakesWithoutBlocking) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  {
    StdioLine line(in[0], out[1]);
    std::string reason;
    ASSERT_TRUE(line.open(reason)) << reason;
    const std::string packet = "\x01" + std::string(90, 'p') + "\r";
    for (char c : packet) ASSERT_EQ(line.write(uint8_t(c), 100, reason), SerialLine::Io::kOk);
    struct pollfd p = {out[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "sent before the flush";
    ASSERT_EQ(line.flush(reason), SerialLine::Io::kOk);
    int queued = 0;
    ASSERT_EQ(ioctl(out[0], FIONREAD, &queued), 0);
    EXPECT_EQ(size_t(queued), packet.size());
    EXPECT_EQ(read_some(out[0], packet.size()), packet);

    // Nobody reads: more than the pipe holds.
    std::string sent;
    SerialLine::Io io = SerialLine::Io::kOk;
    for (size_t i = 0; i < 200'000 && io == SerialLine::Io::kOk; ++i) {
      const char c = static_cast<char>('a' + i % 26);
      io = line.write(uint8_t(c), 50, reason);
      if (io == SerialLine::Io::kOk) sent += c;
      if (io == SerialLine::Io::kOk && i % 100 == 99) io = line.flush(reason);
    }
    EXPECT_EQ(io, SerialLine::Io::kNotReady);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string arrived;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) arrived.append(buf, size_t(n));
    EXPECT_GT(arrived.size(), 0u);
    EXPECT_EQ(arrived, sent.substr(0, arrived.size()));
  }
  for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);

  tolvar::testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  int slave = pty.hold_slave();
  StdioLine line(slave, slave);
  std::string reason;
  ASSERT_TRUE(line.open(reason)) << reason;
  const std::string packet = "\x01" + std::string(90, 't') + "\r";
  // The far end reads as the characters come: one read, for one write.
  std::vector<size_t> reads;
  std::thread reader([&] { reads = pty.read_pieces(packet.size()); });
  for (char c : packet) ASSERT_EQ(line.write(uint8_t(c), 100, reason), SerialLine::Io::kOk);
  ASSERT_EQ(line.flush(reason), SerialLine::Io::kOk);
  reader.join();
  EXPECT_EQ(pty.take_new(), packet);
  EXPECT_EQ(reads, std::vector<size_t>{packet.size()});
}

// A packet goes out whole, yet a shared output that blocks never holds the
// program: once nobody reads it and it is full, a flush gives up after its
// wait, and the descriptor's flags are as they were.
TEST(StdioLine, FullOutputEndsTheFlushAfterItsWait) {
  struct Case {
    const char* what;
    int in, out;  // the line's descriptors, both blocking
  };
  int pipe_in[2], pipe_out[2];
  ASSERT_EQ(pipe(pipe_in), 0);
  ASSERT_EQ(pipe(pipe_out), 0);
  tolvar::testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  int slave = pty.hold_slave();
  ASSERT_GE(slave, 0);
  for (const Case& c : {Case{"pipe", pipe_in[0], pipe_out[1]}, Case{"terminal", slave, slave}}) {
    SCOPED_TRACE(c.what);
    const int flags = fcntl(c.out, F_GETFL);
    StdioLine line(c.in, c.out);
    std::string reason;
    ASSERT_TRUE(line.open(reason)) << reason;
    SerialLine::Io io = SerialLine::Io::kOk;
    size_t rounds = 0;
    // Pipes and pseudo-terminals hold well under 1 MiB.
    for (; rounds < 256 && io == SerialLine::Io::kOk; ++rounds) {
      for (int i = 0; i < 4000; ++i) line.write(static_cast<uint8_t>('a' + i % 26), 20, reason);
      io = line.flush(reason);
    }
    EXPECT_EQ(io, SerialLine::Io::kNotReady);
    EXPECT_GT(rounds, 1u);  // the first 4000 bytes fitted
    EXPECT_EQ(fcntl(c.out, F_GETFL), flags);
  }
  for (int fd : {pipe_in[0], pipe_in[1], pipe_out[0], pipe_out[1]}) ::close(fd);
}

}  // namespace
}  // namespace tolvar::linux_pc
