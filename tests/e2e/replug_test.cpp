// CONNECT on a USB adapter that is unplugged and plugged in again: the line
// is named by a path that points at the device (as /dev/serial/by-id
// names do); the device goes away, the mode line says "Disconnected", a
// new device comes under the same path, and the session goes on with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/process.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

TEST(Replug, AnAdapterUnpluggedAndPluggedInAgainKeepsTheSession) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const fs::path link = dir.path() / "usb-adapter";
  auto first = std::make_unique<Pty>();
  ASSERT_TRUE(first->ok());
  fs::create_symlink(first->slave(), link);
  Tmux t("cd " + dir.str() + " && HOME=" + dir.str() + " exec " + TOLVAR_BIN + " --com1 " +
             link.string(),
         80, 25);
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  t.send_keys({"connect", "Enter"});
  ASSERT_TRUE(t.wait_for("[Connecting to host")) << t.capture();
  ASSERT_TRUE(t.wait_for("Esc chr: ^]")) << t.capture();
  ASSERT_TRUE(first->write("first-device\r\n"));
  ASSERT_TRUE(t.wait_for("first-device")) << t.capture();

  first->hang_up();  // unplugged
  ASSERT_TRUE(t.wait_for("Disconnected, Port: 1")) << t.capture();
  first.reset();

  Pty second;  // plugged in again: the same name, a new device
  ASSERT_TRUE(second.ok());
  fs::remove(link);
  fs::create_symlink(second.slave(), link);
  ASSERT_TRUE(t.wait_for("Esc chr: ^]")) << t.capture();
  EXPECT_EQ(t.capture().find("Disconnected"), std::string::npos) << t.capture();
  ASSERT_TRUE(second.write("second-device\r\n"));
  ASSERT_TRUE(t.wait_for("second-device")) << t.capture();
  t.send_keys({"typed"});
  EXPECT_TRUE(second.wait_for("typed")) << second.output();

  t.send_keys({"C-]", "c"});
  ASSERT_TRUE(t.wait_for("Tolvar-MS>")) << t.capture();
  t.send_keys({"exit", "Enter"});
}

}  // namespace
}  // namespace tolvar::testing
