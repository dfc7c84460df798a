#include "files/send_spec.h"

#include <algorithm>

namespace tolvar {

std::vector<DirEntry> files_to_send(const Drives& drives, const SendSpec& spec,
                                    Drives::Reach reach) {
  const std::string drive_dir = drives.dir(spec.fcb.drive);
  if (!spec.linux_form) {
    if (spec.wildcard) {
      // Every file whose 8.3 name or form matches, and besides those a
      // longer name that matches as a Linux pattern ("*.gz" takes
      // "archive.tar.gz", whose 8.3 form is ARCHIVE.TAR).
      std::vector<DirEntry> found = drives.find(spec.fcb, reach, Drives::View::kAll);
      if (spec.text.empty() || drive_dir.empty()) return found;
      const size_t matched = found.size();
      for (DirEntry& e : drives.find_linux(drive_dir, spec.text, reach)) {
        bool known = e.fits83;
        for (size_t i = 0; i < matched && !known; ++i) known = found[i].path == e.path;
        if (!known) found.push_back(std::move(e));
      }
      std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.name != b.name ? a.name < b.name : a.path < b.path;
      });
      return found;
    }
    std::vector<DirEntry> found = drives.find(spec.fcb, reach);
    if (!found.empty() || spec.text.empty() || drive_dir.empty()) return found;
    return drives.find_linux(drive_dir, spec.text, reach);
  }
  // A Linux path: its directory part, below the drive's directory unless
  // absolute, and its last part.
  const std::string& text = spec.text;
  const size_t slash = text.rfind('/');
  std::string dir = drive_dir;
  std::string name = text;
  if (slash != std::string::npos) {
    std::string part = slash == 0 ? "/" : text.substr(0, slash);
    name = text.substr(slash + 1);
    if (part.front() == '/') {
      dir = part;
    } else if (!drive_dir.empty()) {
      dir = drive_dir.back() == '/' ? drive_dir + part : drive_dir + "/" + part;
    } else {
      dir.clear();
    }
  }
  if (dir.empty() || name.empty()) return {};
  // Without a "*" the pattern is the one name it matches.
  return drives.find_linux(dir, name, reach);
}

}  // namespace tolvar
