/*
 * Translates between on-disk file names and the space-padded 11-byte 8.3 form, matches names
 * against patterns, and keeps the directory behind each drive letter. The strict conversion
 * refuses a name that does not fit; the lenient one tries the strict one first and otherwise
 * builds a substitute. Drive numbers count from 1, while the directory array counts from 0.
 */
#include "pc/drives.h"

#include <cctype>
#include <cstring>

namespace tolvar {

bool is_name83_char(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  // strchr also finds the terminating zero, so a NUL must be ruled out first.
  return c != 0 && std::strchr("$&#!%'()-@^_`{}~", c) != nullptr;
}

std::optional<Name83> name83_of(std::string_view file_name) {
  Name83 n = FileControlBlock::blank_name();
  size_t dot = file_name.find('.');
  std::string_view base = file_name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
  if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
  for (size_t i = 0; i < base.size(); ++i) {
    if (!is_name83_char(base[i])) return std::nullopt;
    n[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
  }
  for (size_t i = 0; i < ext.size(); ++i) {
    // A second dot fails here, being no name character: "a.b.c" has the extension "b.c".
    if (!is_name83_char(ext[i])) return std::nullopt;
    n[8 + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(ext[i])));
  }
  return n;
}

Name83 name83_form(std::string_view file_name) {
  if (std::optional<Name83> n = name83_of(file_name)) return *n;
  Name83 n = FileControlBlock::blank_name();
  auto form = [](char c) {
    if (!is_name83_char(c) || static_cast<unsigned char>(c) >= 0x80) return 'X';
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  };
  size_t i = 0;
  int placed = 0;
  // Runs on past 8 characters without placing them, so that i ends at the first dot or at the end
  // of the name.
  for (; i < file_name.size() && file_name[i] != '.'; ++i)
    if (placed < 8) n[placed++] = form(file_name[i]);
  if (placed == 0) n[0] = 'X';
  if (i < file_name.size()) {
    ++i;
    // A later dot becomes "X" like other unfit characters: "a.b.c" gives A.BXC.
    for (int e = 0; e < 3 && i < file_name.size(); ++e, ++i) n[8 + e] = form(file_name[i]);
  }
  return n;
}

bool linux_name_matches(std::string_view pattern, std::string_view name) {
  // The last "*" met and where its match ends so far: a mismatch after it
  // lets it take one character more.
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // With "*.c" and "a.b.c" the star first takes "a", fails at "b" against "c", then grows to
      // "a.b" and the rest matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string text_of_name83(const Name83& name) {
  std::string s;
  for (int i = 0; i < 8 && name[i] != ' '; ++i) s += name[i];
  if (name[8] != ' ') {
    s += '.';
    for (int i = 8; i < 11 && name[i] != ' '; ++i) s += name[i];
  }
  return s;
}

bool name83_matches(const Name83& pattern, const Name83& name) {
  for (int i = 0; i < 11; ++i) {
    char p = static_cast<char>(std::toupper(static_cast<unsigned char>(pattern[i])));
    // Only the pattern is raised to upper case, so the name must be upper case already; "?"
    // matches a padding space too, and so accepts shorter names.
    if (p != '?' && p != name[i]) return false;
  }
  return true;
}

bool Drives::map(char letter, std::string dir) {
  int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (i < 0 || i >= 26 || dir.empty()) return false;
  // With the start directory /home, "sub/" becomes /home/sub; a lone "/" survives the trimming.
  if (dir.front() != '/' && !start_dir_.empty())
    dir = (start_dir_.back() == '/' ? start_dir_ : start_dir_ + "/") + dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  dirs_[i] = std::move(dir);
  return true;
}

bool Drives::names_drive(char letter) const {
  int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  return i >= 0 && i < 26 && !dirs_[i].empty();
}

std::string Drives::dir(int drive) const {
  if (drive == 0) drive = default_;
  if (drive < 1 || drive > 26) return {};
  return dirs_[drive - 1];
}

}  // namespace tolvar
