// The Linux platform with a plain console on pipes that never end, for
// tests of the Linux lines through the serial port driver.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "pc/linux/linux_platform.h"
#include "pc/serial_port.h"

namespace tolvar::linux_pc {

class LinuxPlatformFixture : public ::testing::Test {
 protected:
  LinuxPlatformFixture() {
    if (pipe2(in_, O_CLOEXEC) != 0 || pipe2(out_, O_CLOEXEC) != 0) return;
    fcntl(out_[1], F_SETFL, O_NONBLOCK);  // console text the test does not read is dropped
    platform_ = std::make_unique<LinuxPlatform>(make_plain_console(in_[0], out_[1]), "/tmp");
  }
  ~LinuxPlatformFixture() override {
    platform_.reset();
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) ::close(fd);
  }
  void SetUp() override { ASSERT_TRUE(platform_) << "no pipes for the console"; }

  // Console text written so far.
  std::string console_text() {
    platform_->console().present();
    std::string text;
    char buf[4096];
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(out_[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    return text;
  }
  // Waits on the platform until the condition holds (a guard of 500 waits).
  template <class F>
  bool wait_until(F&& done) {
    for (int i = 0; i < 500 && !done(); ++i) platform_->wait(platform_->now() + 20);
    return done();
  }

  int in_[2] = {-1, -1};   // the console's keyboard: the test writes in_[1]
  int out_[2] = {-1, -1};  // the console's screen: the test reads out_[0]
  std::unique_ptr<LinuxPlatform> platform_;
};

// A serial port whose COM1 is the named line (COM2 names nothing), at a
// speed from the baud table when one is given.
struct LinePort {
  LinePort(LinuxPlatform& platform, const std::string& com1,
           std::optional<uint16_t> baud_index = std::nullopt)
      : port(platform, settings, platform.serial_line(com1),
             platform.serial_line("/nonexistent/com2")) {
    if (baud_index) settings.current_port().baud_index = *baud_index;
  }
  Settings settings;  // before the port, which holds it
  SerialPort port;
};

}  // namespace tolvar::linux_pc
