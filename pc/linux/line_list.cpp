/*
 * Builds the list of serial lines by scanning directories and renders it as text. Names under
 * serial/by-id are resolved to their devices and come first; names directly under the device root
 * are then filtered, sorted and appended with an empty target. The two passes are not compared, so
 * an adapter with a by-id link can appear under both names.
 */
#include "pc/linux/line_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace tolvar::linux_pc {

namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened counts as empty, so a machine without serial/by-id still
  // gets its other devices listed.
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  return names;
}

// ttyS2 before ttyS10: the prefix, then the number as a number.
bool natural_less(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t digits = s.find_last_not_of("0123456789") + 1;
    // The second half is how many digits end the name, not their value.
    return std::pair(s.substr(0, digits), s.size() - digits);
  };
  auto [pa, na] = split(a);
  auto [pb, nb] = split(b);
  // Fewer digits sort first: ttyS2 (1) precedes ttyS10 (2). With equal counts, as in ttyS10 and
  // ttyS11, plain text order is already numeric order.
  if (pa != pb || na == nb) return pa != pb ? pa < pb : a < b;
  return na < nb;
}

// Whether a ttyS port has a UART: its type in sysfs is not 0 (unknown).
bool has_uart(const std::string& sys, const std::string& name) {
  const std::string path = sys + "/class/tty/" + name + "/type";
  // O_NOFOLLOW concerns only the last component, so a linked directory on the way is still
  // followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 16> buf{};
  // Reading one byte less than the zeroed buffer holds keeps a terminator for atoi.
  const ssize_t n = ::read(fd, buf.data(), buf.size() - 1);
  ::close(fd);
  return n > 0 && std::atoi(buf.data()) != 0;
}

}  // namespace

std::vector<FoundLine> find_serial_lines(const std::string& dev, const std::string& sys) {
  std::vector<FoundLine> found;
  const std::string by_id = dev + "/serial/by-id";
  std::vector<std::string> ids = entries(by_id);
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    const std::string path = by_id + "/" + id;
    char target[PATH_MAX];
    // The device it stands for, as a path of its own (the link is relative).
    if (realpath(path.c_str(), target) == nullptr) continue;  // a link to nothing
    found.push_back({path, target});
  }
  std::vector<std::string> devices;
  for (const std::string& name : entries(dev)) {
    const bool usb = name.starts_with("ttyUSB") || name.starts_with("ttyACM");
    const bool uart = name.starts_with("ttyS") && has_uart(sys, name);
    if ((usb || uart) && name.find_first_of("0123456789") != std::string::npos)
      devices.push_back(name);
  }
  std::sort(devices.begin(), devices.end(), natural_less);
  for (const std::string& name : devices) found.push_back({dev + "/" + name, {}});
  return found;
}

std::string serial_lines_text(const std::vector<FoundLine>& lines) {
  std::string text;
  for (const FoundLine& line : lines) {
    text += line.path;
    if (!line.target.empty()) text += " -> " + line.target;
    text += '\n';
  }
  return text;
}

}  // namespace tolvar::linux_pc
