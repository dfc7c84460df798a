// The machine's serial lines, found in a /dev and /sys of the test's own.
#include "pc/linux/line_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_platform.h"

namespace tolvar::linux_pc {
namespace {

namespace fs = std::filesystem;
using tolvar::testing::TempDir;

TEST(LineList, ByIdNamesWithTheirDevicesThenAdaptersAndPortsWithAUart) {
  TempDir root;
  const fs::path dev = root.path() / "dev", sys = root.path() / "sys";
  // The last four names must not be listed: ttyUSB has no number, and ttyAMA0 gets no type file
  // below.
  for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS10",
                           "tty", "ttyUSB", "ttyAMA0", "console"})
    root.write("dev/" + std::string(name), "");
  root.write("sys/class/tty/ttyS0/type", "4\n");
  root.write("sys/class/tty/ttyS1/type", "0\n");  // a port the kernel made, with no UART
  root.write("sys/class/tty/ttyS10/type", "4\n");
  fs::create_directories(dev / "serial/by-id");
  fs::create_symlink("../../ttyUSB0", dev / "serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
  fs::create_symlink("../../ttyACM0", dev / "serial/by-id/usb-Arduino_Uno_75-if00");
  // ttyUSB7 is never created, so this link must be missing from the result.
  fs::create_symlink("../../ttyUSB7", dev / "serial/by-id/usb-gone-if00");  // points nowhere

  const std::vector<FoundLine> lines = find_serial_lines(dev.string(), sys.string());
  const std::string d = dev.string();
  // The device after each arrow is a resolved path, which differs from d if the temporary
  // directory is itself reached through a link.
  const std::string canonical = fs::canonical(dev).string();
  // By-id names come first, sorted by name and not by creation. Their devices appear again under
  // plain paths, where numbers sort by value: ttyUSB2 precedes ttyUSB10. ttyS1 is dropped for its
  // type 0.
  EXPECT_EQ(serial_lines_text(lines),
            d + "/serial/by-id/usb-Arduino_Uno_75-if00 -> " + canonical + "/ttyACM0\n" + d +
                "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0 -> " + canonical + "/ttyUSB0\n" + d +
                "/ttyACM0\n" + d + "/ttyS0\n" + d + "/ttyS10\n" + d + "/ttyUSB0\n" + d +
                "/ttyUSB2\n" + d + "/ttyUSB10\n");

  // Directories that do not exist give an empty list, not an exception.
  TempDir empty;
  EXPECT_TRUE(find_serial_lines(empty.str() + "/dev", empty.str() + "/sys").empty());
}

}  // namespace
}  // namespace tolvar::linux_pc
