// The Linux lines over real pseudo-terminals: the test holds the master,
// the program's line is the slave (as --com1 /dev/pts/N would be).
#include "pc/linux/linux_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc/linux/line_lock.h"
#include "pc/linux/linux_platform.h"
#include "pc/linux/tty_settings.h"
#include "pc/serial_port.h"
#include "tests/support/linux_platform_fixture.h"
#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::linux_pc {
namespace {

using tolvar::testing::TempDir;

// A pseudo-terminal whose master is the far end of the line; the slave is
// held open so that it stays in being while lines come and go.
struct PtyPair : tolvar::testing::Pty {
  PtyPair() { hold_slave(); }
  bool ok() { return Pty::ok() && hold_slave() >= 0; }
  // The slave's output speed as the device has it.
  uint32_t slave_speed() { return tty::speed(hold_slave()); }
};

using LinuxLineTest = LinuxPlatformFixture;

TEST_F(LinuxLineTest, SpeedParityFlowControlAndBreakThroughAPseudoTerminal) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinePort line_port(*platform_, pty.slave());
  SerialPort& port = line_port.port;
  PortRecord& rec = line_port.settings.current_port();

  // Speed: the table's speeds reach the device, 2000 baud and the speeds
  // beyond the PC's included.
  for (uint16_t index : {8, 10, 13, 14, 17, 22, 30}) {
    uint16_t previous = rec.baud_index;
    rec.baud_index = index;
    port.set_baud(previous);
    EXPECT_EQ(pty.slave_speed(), kBaudRates[index].bps);
    EXPECT_EQ(rec.baud_index, index);
  }
  ASSERT_TRUE(port.port_setup());

  // Each parity on the wire, made by the driver.
  struct Case {
    uint8_t parity;
    std::string wire;  // for 'A' (two 1 bits), 'C' (three) and C1h
  };
  const Case cases[] = {
      {kParityNone, "AC\xC1"},
      {kParityEven,
       "A\xC3"
       "A"},
      {kParityOdd,
       "\xC1"
       "C\xC1"},
      {kParityMark, "\xC1\xC3\xC1"},
      {kParitySpace, "ACA"},
  };
  for (const Case& c : cases) {
    rec.parity = c.parity;
    for (uint8_t ch : {0x41, 0x43, 0xC1}) EXPECT_TRUE(port.port_output(ch));
    port.send_held();
    EXPECT_EQ(pty.read(3), c.wire) << int(c.parity);
  }
  rec.parity = kParityNone;

  // Received bytes pass the handler: drops, and the host's XOFF and XON.
  pty.write(
      std::string("ab\x13"
                  "cd\x11"
                  "e\x00\x7F\xFF\x80",
                  11));
  ASSERT_TRUE(wait_until([&] { return port.held() == 6; }));
  std::string got;
  while (auto c = port.port_input()) got += static_cast<char>(c->ch);
  EXPECT_EQ(got, "abcde\x80");
  EXPECT_FALSE(port.host_stopped());

  // The driver stops the host above 1536 characters and lets it go on.
  pty.write(std::string(1600, 'q'));
  ASSERT_TRUE(wait_until([&] { return port.held() == 1600; }));
  EXPECT_EQ(pty.read(1), "\x13");
  while (port.held() >= 1535) port.port_input();
  EXPECT_EQ(pty.read(1), "\x11");
  port.port_flush();

  // BREAK, and the line goes on working after it.
  EXPECT_TRUE(port.port_break());
  EXPECT_TRUE(port.port_output('z'));
  port.send_held();
  EXPECT_EQ(pty.read(1), "z");
  port.port_restore();
}

TEST_F(LinuxLineTest, RtsCtsReachesTheDeviceAndAPseudoTerminalHasNoDtrToDrop) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinePort line_port(*platform_, pty.slave());
  SerialPort& port = line_port.port;
  ASSERT_TRUE(port.port_setup());
  auto hardware_flow = [&] {
    struct termios t;
    return tcgetattr(pty.hold_slave(), &t) == 0 && (t.c_cflag & CRTSCTS) != 0;
  };
  EXPECT_FALSE(hardware_flow());
  EXPECT_TRUE(port.set_hardware_flow(true));
  EXPECT_TRUE(hardware_flow());
  EXPECT_TRUE(line_port.settings.current_port().rts_cts);
  EXPECT_TRUE(port.set_hardware_flow(false));
  EXPECT_FALSE(hardware_flow());

  EXPECT_FALSE(port.current_line().modem_lines());
  std::string reason;
  EXPECT_EQ(port.current_line().set_dtr(false, reason), SerialLine::Io::kNotReady);
  EXPECT_EQ(reason, "has no modem lines");
  EXPECT_EQ(port.hang_up(false), SerialPort::HangUp::kNoModemLines);
  EXPECT_FALSE(port.line_lost());
  port.port_restore();
}

TEST_F(LinuxLineTest, ASecondOpenOfAHeldLineIsRefusedNamingTheHolder) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinuxLine first(pty.slave());
  LinuxLine second(pty.slave());
  std::string reason;
  ASSERT_TRUE(first.open(reason)) << reason;
  EXPECT_FALSE(second.open(reason));
  EXPECT_EQ(reason.rfind("is in use by process " + std::to_string(getpid()), 0), 0u) << reason;

  std::string lock = lock_file_path(pty.slave());
  if (!lock.empty()) {
    std::ifstream in(lock);
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, getpid()) << lock;
  }
  first.close();
  if (!lock.empty()) {
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
  EXPECT_TRUE(second.open(reason)) << reason;
}

TEST_F(LinuxLineTest, ADeviceThatGoesAwayIsALostLineNamedInTheMessage) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinePort line_port(*platform_, pty.slave());
  SerialPort& port = line_port.port;
  ASSERT_TRUE(port.port_setup());
  pty.hang_up();
  ASSERT_TRUE(wait_until([&] { return port.line_lost(); }));
  EXPECT_NE(console_text().find("?COM1 line " + pty.slave() + " was lost: "), std::string::npos);
  EXPECT_FALSE(port.port_output('a'));
}

TEST_F(LinuxLineTest, ASpeedAfterTheAtSignIsSetWhenTheLineOpens) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinuxLine line(pty.slave() + "@2000");
  std::string reason;
  ASSERT_TRUE(line.open(reason)) << reason;
  EXPECT_EQ(pty.slave_speed(), 2000u);
  EXPECT_EQ(line.speed(), 2000u);
}

TEST_F(LinuxLineTest, LinesThatCannotBeUsedSayWhy) {
  TempDir dir;
  std::string file = dir.write("plain.txt", "x").string();
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {"/nonexistent/ttyS9", "cannot be opened: No such file or directory"},
      {file, "cannot be used: it is not a serial line"},
      {"pty:", "cannot be opened: pty: names no command to run"},
  };
  for (const Case& c : cases) {
    LinuxLine line(c.name);
    std::string reason;
    EXPECT_FALSE(line.open(reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
    EXPECT_FALSE(line.is_open());
  }
}

TEST(LineName, DevicePathsSpeedsAndPtyCommands) {
  struct Case {
    std::string name;
    LineSpec::Kind kind;
    std::string path;
    uint32_t speed;
    std::string command;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", LineSpec::Kind::kDevice, "/dev/ttyUSB0", 0, ""},
      {"/dev/ttyUSB0@115200", LineSpec::Kind::kDevice, "/dev/ttyUSB0", 115200, ""},
      {"/dev/odd@name", LineSpec::Kind::kDevice, "/dev/odd@name", 0, ""},
      {"pty:sh -c 'a@1'", LineSpec::Kind::kPty, "", 0, "sh -c 'a@1'"},
  };
  for (const Case& c : cases) {
    LineSpec spec = parse_line_name(c.name);
    EXPECT_TRUE(spec.error.empty()) << c.name;
    EXPECT_EQ(spec.kind, c.kind) << c.name;
    EXPECT_EQ(spec.path, c.path) << c.name;
    EXPECT_EQ(spec.speed, c.speed) << c.name;
    EXPECT_EQ(spec.command, c.command) << c.name;
  }
  EXPECT_FALSE(parse_line_name("/dev/ttyS0@0").error.empty());
}

TEST_F(LinuxLineTest, APtyHostGetsTheTerminalTypeWindowAndSpeed) {
  LinuxLine line("pty:echo $TERM; stty size; stty speed; infocmp -1 | grep -c hs,");
  std::string reason;
  ASSERT_TRUE(line.open(reason)) << reason;
  EXPECT_EQ(line.speed(), kPtyStartSpeed);
  std::string out;
  SerialLine::Io io = SerialLine::Io::kOk;
  for (int i = 0; i < 500 && io == SerialLine::Io::kOk; ++i) {
    line.flush(reason);  // as the platform's waits begin
    struct pollfd p {
      line.wait_handle(), POLLIN, 0
    };
    poll(&p, 1, 20);
    uint8_t buf[256];
    size_t got = 0;
    io = line.read(buf, got, reason);
    out.append(reinterpret_cast<char*>(buf), got);
  }
  // The project's own entry, found through TERMINFO; it declares no status line.
  EXPECT_EQ(out, "h19-tolvar\r\n24 80\r\n9600\r\n0\r\n");
  EXPECT_EQ(io, SerialLine::Io::kLost);
  EXPECT_EQ(reason, "was lost: the host program ended");
}

TEST_F(LinuxLineTest, EverythingAHostWroteBeforeItEndedIsReadInSmallPiecesThenTheLoss) {
  // The line reads the device in large pieces and hands them out as asked.
  LinuxLine line("pty:stty -opost; head -c 100000 /dev/zero | tr '\\0' x; echo end");
  std::string reason;
  ASSERT_TRUE(line.open(reason)) << reason;
  std::string out;
  bool held_seen = false;
  SerialLine::Io io = SerialLine::Io::kOk;
  for (int i = 0; i < 5000 && io == SerialLine::Io::kOk; ++i) {
    if (!line.holds_input()) {
      line.flush(reason);  // as the platform's waits begin
      struct pollfd p {
        line.wait_handle(), POLLIN, 0
      };
      poll(&p, 1, 20);
    }
    uint8_t buf[100];
    size_t got = 0;
    io = line.read(buf, got, reason);
    out.append(reinterpret_cast<char*>(buf), got);
    held_seen |= line.holds_input();
  }
  EXPECT_EQ(out, std::string(100000, 'x') + "end\n");
  EXPECT_TRUE(held_seen);
  EXPECT_EQ(io, SerialLine::Io::kLost);
}

TEST_F(LinuxLineTest, APtyHostThatEndsIsALostLineAndTheNextUseStartsItAgain) {
  LinePort line_port(*platform_, "pty:echo hello");
  SerialPort& port = line_port.port;
  ASSERT_TRUE(port.port_setup());
  ASSERT_TRUE(wait_until([&] { return port.line_lost(); }));
  std::string got;
  while (auto c = port.port_input()) got += static_cast<char>(c->ch);
  EXPECT_EQ(got, "hello\r\n");
  EXPECT_NE(console_text().find("?COM1 line pty:echo hello was lost: the host program ended"),
            std::string::npos);
  port.port_restore();
  ASSERT_TRUE(port.port_setup());
  EXPECT_FALSE(port.line_lost());
  ASSERT_TRUE(wait_until([&] { return port.line_lost(); }));
  EXPECT_EQ(port.held(), 7);
}

TEST(LineLock, LockFilesAreNamedMadeAndStaleOnesRemoved) {
  TempDir dir;
  EXPECT_EQ(lock_file_path("/dev/ttyUSB0", dir.str()), dir.str() + "/LCK..ttyUSB0");
  EXPECT_EQ(lock_file_path("/dev/nonexistent/7", dir.str()), dir.str() + "/LCK..nonexistent_7");
  EXPECT_EQ(lock_file_path("/dev/ttyUSB0", dir.str() + "/missing"), "");

  std::string path = dir.str() + "/LCK..ttyT1";
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);

  struct Case {
    std::string content;
    bool taken;
  };
  const Case cases[] = {
      {"", true},                                            // no lock file
      {"      " + std::to_string(dead) + "\n", true},        // its process is gone
      {"garbage\n", true},                                   // holds no process id
      {"      " + std::to_string(getppid()) + "\n", false},  // a running process
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (!c.content.empty()) std::ofstream(path) << c.content;
    std::string reason;
    EXPECT_EQ(take_lock_file(path, reason), c.taken) << c.content;
    if (c.taken) {
      EXPECT_EQ(lock_file_holder(path), getpid());
      release_lock_file(path);
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(reason.rfind("is in use by process " + std::to_string(getppid()), 0), 0u) << reason;
      release_lock_file(path);
      EXPECT_TRUE(std::filesystem::exists(path)) << "another's lock is not removed";
    }
  }
}

// The lock directory is writable by everyone: what stands at a lock file's
// name is never followed, waited on or taken as a terminal.
TEST(LineLock, WhatIsNoLockFileIsNotOursAndIsLeftAlone) {
  TempDir dir;
  std::string path = dir.str() + "/LCK..ttyT2";
  std::string target = dir.str() + "/holder";
  std::ofstream(target) << "      " << getppid() << "\n";
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a symbolic link", [&] { std::filesystem::create_symlink(target, path); }},
      {"a directory", [&] { std::filesystem::create_directory(path); }},
      // /dev/null's numbers: opening it must not hang or take a terminal.
      {"a device", [&] { ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0); }},
      {"a file of 4096 bytes", [&] { std::ofstream(path) << std::string(4096, '1'); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(path);
    if (std::string(c.what) == "a device" && geteuid() != 0) continue;  // mknod needs root
    c.make();
    std::string reason;
    EXPECT_FALSE(take_lock_file(path, reason)) << c.what;
    EXPECT_NE(reason.find(path + " is not a lock file (it is " + c.what + ")"), std::string::npos)
        << reason;
    EXPECT_EQ(lock_file_holder(path), std::nullopt) << c.what;
    release_lock_file(path);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << c.what;
  }
}

TEST(LineLock, AStaleLockThatCannotBeRemovedSaysWhy) {
  if (geteuid() == 0) GTEST_SKIP() << "root removes any file";
  TempDir dir;
  std::string locks = dir.str() + "/locks";
  std::filesystem::create_directory(locks);
  std::ofstream(locks + "/LCK..ttyT3") << "  999999999\n";  // no such process
  chmod(locks.c_str(), 0555);
  std::string reason;
  EXPECT_FALSE(take_lock_file(locks + "/LCK..ttyT3", reason));
  chmod(locks.c_str(), 0755);
  EXPECT_NE(reason.find("cannot be removed: Permission denied"), std::string::npos) << reason;
}

}  // namespace
}  // namespace tolvar::linux_pc

namespace tolvar::linux_pc {
namespace {

// A line-only wait without a deadline lasts until the line brings data;
// a line typed ahead on the plain console neither ends it nor is taken.
TEST_F(LinuxLineTest, AWaitWithoutADeadlineEndsWhenTheLineBringsData) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinePort line_port(*platform_, pty.slave());
  SerialPort& port = line_port.port;
  PortGuard guard(port);
  ASSERT_TRUE(guard.ok());
  ASSERT_EQ(::write(in_[1], "exit\n", 5), 5);

  Millis start = platform_->now();
  std::thread host([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.write("x");
  });
  while (port.held() == 0) platform_->wait_input(WaitKeys::kInterrupts, std::nullopt);
  host.join();
  EXPECT_GE(platform_->now() - start, 250);
  EXPECT_EQ(port.port_input()->ch, 'x');
  EXPECT_FALSE(platform_->keys_end(WaitKeys::kInterrupts));
  ASSERT_TRUE(platform_->keys_end(WaitKeys::kTyped));
  EXPECT_EQ(platform_->poll_key(WaitKeys::kTyped)->ascii, 'e');
}

// Characters written before a program is run go out before it runs: the
// program itself, as the line's far end, reads them.
TEST_F(LinuxLineTest, WrittenCharactersGoOutBeforeAProgramRuns) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinePort line_port(*platform_, pty.slave());
  SerialPort& port = line_port.port;
  PortGuard guard(port);
  ASSERT_TRUE(guard.ok());
  TempDir dir;
  const int far_end = dup(pty.master());  // the program's, as an inherited descriptor
  ASSERT_GE(far_end, 0);
  for (char c : std::string("hello")) ASSERT_TRUE(port.port_output(static_cast<uint8_t>(c)));
  const std::string read_it =
      "timeout 5 head -c 5 <&" + std::to_string(far_end) + " >" + (dir.path() / "got").string();
  EXPECT_EQ(
      platform_->run_program({"/bin/bash", "-c", read_it}, Platform::AfterProgram::kDrawAtOnce), 0);
  ::close(far_end);
  std::ifstream got(dir.path() / "got");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "hello");
}

// What a reader waiting for a packet would tell the waits: `left` more
// characters are on their way.
struct CharactersToCome : ArrivalHint {
  explicit CharactersToCome(size_t n) : left(n) {}
  void take(uint8_t) override {
    if (left > 0) --left;
  }
  void reset() override { left = 0; }
  size_t still_to_come() const override { return left; }
  size_t left;
};

// Written characters stay in the line until the next wait, which sends
// them in one write: the far end, reading as they come, reads once.
TEST_F(LinuxLineTest, WrittenCharactersGoOutTogetherAtTheNextWait) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinePort line_port(*platform_, pty.slave());
  SerialPort& port = line_port.port;
  PortGuard guard(port);
  ASSERT_TRUE(guard.ok());
  const std::string packet = "\x01" + std::string(90, 'p') + "\r";

  std::vector<size_t> reads;
  std::thread reader([&] { reads = pty.read_pieces(packet.size()); });
  for (char c : packet) ASSERT_TRUE(port.port_output(static_cast<uint8_t>(c)));
  struct pollfd p = {pty.master(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0) << "sent before any wait";
  platform_->wait_for_line(platform_->now());
  reader.join();
  EXPECT_EQ(pty.take_new(), packet);
  EXPECT_EQ(reads, std::vector<size_t>{packet.size()});
}

// While a reader waits for characters still on their way, the wait leaves
// the line alone for the time they need (at 300 baud, longer than this
// test takes), but a key typed meanwhile ends it at once (it is read only
// because the keyboard was watched), and what the line has is taken then;
// a wait that keys do not end takes what came once the time is up.
TEST_F(LinuxLineTest, ALineLeftAloneForItsCharactersStillAnswersKeys) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinePort line_port(*platform_, pty.slave(), 6);  // 300 baud
  SerialPort& port = line_port.port;
  PortGuard guard(port);
  ASSERT_TRUE(guard.ok());
  // A device's characters come at its speed; a pty: host's as it writes them.
  EXPECT_TRUE(port.current_line().keeps_speed());
  EXPECT_FALSE(LinuxLine("pty:true").keeps_speed());
  CharactersToCome hint(50);
  port.set_arrival_hint(&hint);
  ASSERT_TRUE(pty.write("ab"));
  ASSERT_GT(port.quiet_time(), 0);

  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(in_[1], "k", 1), 1);
  });
  platform_->wait(platform_->now() + 5000);
  typist.join();
  EXPECT_TRUE(platform_->console().key_waiting());
  EXPECT_EQ(port.held(), 2);
  EXPECT_EQ(hint.left, 48u);

  while (port.port_input()) {
  }
  ASSERT_TRUE(pty.write("cd"));
  ASSERT_GT(port.quiet_time(), 0);
  platform_->wait_for_line(platform_->now() + 5000);
  EXPECT_EQ(port.held(), 2);
  EXPECT_EQ(hint.left, 46u);
  EXPECT_EQ(platform_->poll_key(WaitKeys::kTyped)->ascii, 'k');
  port.set_arrival_hint(nullptr);
}

// A pseudo-terminal's far end writes as fast as it likes, whatever speed
// the slave shows: the first wait that leaves the line alone finds that
// out, even when the screen was drawn just before (so that the wait's
// drawing would come due in the middle of it), and the waits after it
// look at the line at once.
TEST_F(LinuxLineTest, AFastFarEndIsFoundOutByTheFirstQuietWait) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinePort line_port(*platform_, pty.slave(), 13);  // 9600 baud
  SerialPort& port = line_port.port;
  PortGuard guard(port);
  ASSERT_TRUE(guard.ok());
  ASSERT_EQ(pty.slave_speed(), 9600u);
  CharactersToCome hint(95);
  port.set_arrival_hint(&hint);
  ASSERT_GT(port.quiet_time(), 0);

  platform_->wait_for_line(platform_->now());  // the screen is drawn now
  std::thread far_end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(pty.write(std::string(93, 'd')));
  });
  for (int i = 0; i < 100 && port.held() < 93; ++i)
    platform_->wait_for_line(platform_->now() + 2000);
  far_end.join();
  EXPECT_EQ(port.held(), 93);
  while (port.port_input()) {
  }
  hint.left = 95;
  EXPECT_EQ(port.quiet_time(), 0) << "the line is still left alone";
  port.set_arrival_hint(nullptr);
}

// A read that empties the device is not followed by a second read before
// the next wait; the wait (which begins with flush()) reads what came in
// between, however soon after the first read it came.
TEST_F(LinuxLineTest, WhatComesJustAfterAReadThatEmptiedTheLineIsReadAfterTheNextWait) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  LinuxLine line(pty.slave());
  std::string reason;
  ASSERT_TRUE(line.open(reason)) << reason;
  auto far_end_sends = [&](const char* text) {
    ASSERT_EQ(::write(pty.master(), text, std::strlen(text)), ssize_t(std::strlen(text)));
  };
  auto wait_and_read = [&] {
    line.flush(reason);
    struct pollfd p {
      line.wait_handle(), POLLIN, 0
    };
    EXPECT_EQ(poll(&p, 1, 5000), 1);
    uint8_t buf[64];
    size_t got = 0;
    EXPECT_EQ(line.read(buf, got, reason), SerialLine::Io::kOk);
    return std::string(reinterpret_cast<char*>(buf), got);
  };
  far_end_sends("first");
  EXPECT_EQ(wait_and_read(), "first");
  for (const char* next : {"a", "bc", "def"}) {
    far_end_sends(next);
    EXPECT_EQ(wait_and_read(), next);
  }
}

}  // namespace
}  // namespace tolvar::linux_pc
