// The 8.3 view of directories on Linux.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "pc/drives.h"

namespace tolvar {

Drives::Drives(std::string start_dir) {
  map('C', start_dir);
  start_dir_ = dir(3);
}

std::string Drives::problem(int drive) const {
  std::string d = dir(drive);
  if (d.empty()) return "names no directory";
  struct stat st;
  if (stat(d.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (access(d.c_str(), X_OK) != 0) return std::strerror(errno);
  return {};
}

bool Drives::select(int drive) {
  if (!problem(drive).empty()) return false;
  default_ = drive;
  return true;
}

namespace {

// The canonical path, every symbolic link resolved; empty when it leads
// nowhere.
std::string real_path_of(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

bool leads_inside(const std::string& path, const std::string& dir) {
  std::string real = real_path_of(path);
  std::string real_dir = real_path_of(dir);
  if (real.empty() || real_dir.empty()) return false;
  if (real_dir.back() != '/') real_dir += '/';
  return real.size() > real_dir.size() && real.compare(0, real_dir.size(), real_dir) == 0;
}

std::vector<DirEntry> Drives::find(const FileControlBlock& pattern, Reach reach) const {
  return find_in(dir(pattern.drive), pattern.name, reach);
}

std::vector<DirEntry> Drives::find_in(const std::string& d, const Name83& pattern,
                                      Reach reach) const {
  std::vector<DirEntry> out;
  if (d.empty()) return out;
  DIR* dp = opendir(d.c_str());
  if (dp == nullptr) return out;
  while (struct dirent* e = readdir(dp)) {
    std::optional<Name83> n = name83_of(e->d_name);
    if (!n || !name83_matches(pattern, *n)) continue;
    std::string path = d == "/" ? "/" + std::string(e->d_name) : d + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (reach == Reach::kInside && !leads_inside(path, d)) continue;
    out.push_back(DirEntry{*n, path, static_cast<uint64_t>(st.st_size)});
  }
  closedir(dp);
  // Names that differ only in case: the first in byte order of the on-disk
  // names stands for them, so the choice does not depend on readdir.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.name != b.name ? a.name < b.name : a.path < b.path;
  });
  // Two on-disk names that differ only in case are one file in this view.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const DirEntry& a, const DirEntry& b) { return a.name == b.name; }),
            out.end());
  return out;
}

std::optional<DirEntry> Drives::find_one(const FileControlBlock& name) const {
  for (char c : name.name)
    if (c == '?') return std::nullopt;
  std::vector<DirEntry> all = find(name);
  if (all.empty()) return std::nullopt;
  return all.front();
}

}  // namespace tolvar
