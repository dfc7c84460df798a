// Files on disk as strings, for tests that compare what arrived.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace tolvar::testing {

// File name to content.
using Files = std::map<std::string, std::string>;

// The whole file ("" when it cannot be read).
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes each file under the directory, making the directories its name
// names.
inline void write_files(const std::filesystem::path& dir, const Files& files) {
  for (const auto& [name, content] : files) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << content;
  }
}

// The regular files directly in the directory.
inline Files files_in(const std::filesystem::path& dir) {
  Files f;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) f[e.path().filename().string()] = read_file(e.path());
  return f;
}

}  // namespace tolvar::testing
