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

std::vector<DirEntry> Drives::find(const FileControlBlock& pattern, Reach reach, View view) const {
  return find_in(dir(pattern.drive), pattern.name, reach, view);
}

namespace {

// The regular files of a directory whose names `wanted` takes, with the
// 8.3 name or form of each; nothing when the directory cannot be read.
template <typename Wanted>
std::vector<DirEntry> regular_files(const std::string& d, Drives::Reach reach, Wanted wanted) {
  std::vector<DirEntry> out;
  if (d.empty()) return out;
  DIR* dp = opendir(d.c_str());
  if (dp == nullptr) return out;
  while (struct dirent* e = readdir(dp)) {
    std::optional<DirEntry> entry = wanted(std::string_view(e->d_name));
    if (!entry) continue;
    std::string path = d == "/" ? "/" + std::string(e->d_name) : d + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (reach == Drives::Reach::kInside && !leads_inside(path, d)) continue;
    entry->path = std::move(path);
    entry->size = static_cast<uint64_t>(st.st_size);
    out.push_back(std::move(*entry));
  }
  closedir(dp);
  return out;
}

}  // namespace

std::vector<DirEntry> Drives::find_in(const std::string& d, const Name83& pattern, Reach reach,
                                      View view) const {
  std::vector<DirEntry> out =
      regular_files(d, reach, [&](std::string_view name) -> std::optional<DirEntry> {
        std::optional<Name83> n = name83_of(name);
        if (!n && (view == View::k83 || name.empty() || name.front() == '.')) return std::nullopt;
        DirEntry entry{n ? *n : name83_form(name), {}, 0, n.has_value()};
        if (!name83_matches(pattern, entry.name)) return std::nullopt;
        return entry;
      });
  // Names that differ only in case: the first in byte order of the on-disk
  // names stands for them, so the choice does not depend on readdir.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.name != b.name ? a.name < b.name : a.path < b.path;
  });
  // Two on-disk 8.3 names that differ only in case are one file in this
  // view; a longer name is a file of its own, whatever its 8.3 form.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const DirEntry& a, const DirEntry& b) {
                          return a.fits83 && b.fits83 && a.name == b.name;
                        }),
            out.end());
  return out;
}

std::vector<DirEntry> Drives::find_linux(const std::string& d, std::string_view pattern,
                                         Reach reach) const {
  const bool hidden_too = !pattern.empty() && pattern.front() == '.';
  std::vector<DirEntry> out =
      regular_files(d, reach, [&](std::string_view name) -> std::optional<DirEntry> {
        if (name.empty() || (name.front() == '.' && !hidden_too)) return std::nullopt;
        if (!linux_name_matches(pattern, name)) return std::nullopt;
        std::optional<Name83> n = name83_of(name);
        return DirEntry{n ? *n : name83_form(name), {}, 0, n.has_value()};
      });
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.path < b.path; });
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
