/*
 * Sends the exit lines to standard error as one text, after checking that this descriptor is
 * neither standard input nor standard output under another number.
 */
#include "pc/linux/exit_report.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvar::linux_pc {

namespace {

bool same_file(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Several device nodes can stand for one device, so character devices are compared by device
  // number instead of inode.
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The rest is dropped silently: standard error itself has failed.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void report_beside_line(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0) return;
  if (same_file(STDERR_FILENO, STDIN_FILENO) || same_file(STDERR_FILENO, STDOUT_FILENO)) return;
  std::string text;
  for (const std::string& line : lines) text += "tolvar-ms: " + line + "\n";
  write_all(STDERR_FILENO, text);
}

}  // namespace tolvar::linux_pc
