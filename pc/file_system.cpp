#include "pc/file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tolvar {

std::string_view file_error_text(FileError error) {
  switch (error) {
    case FileError::kNone:
      return "no error";
    case FileError::kNotFound:
      return "no such file";
    case FileError::kExists:
      return "the name is taken";
    case FileError::kNotRegular:
      return "not a regular file";
    case FileError::kLink:
      return "a symbolic link, not followed";
    case FileError::kDenied:
      return "permission denied";
    case FileError::kDiskFull:
      return "disk full";
    case FileError::kFailed:
      break;
  }
  return "input/output error";
}

ReadAheadFile::ReadAheadFile(std::unique_ptr<ReadFile> file) : file_(std::move(file)) {}

int ReadAheadFile::read(uint8_t* buf, int n) {
  if (n <= 0) return 0;
  if (used_ == held_) {
    const int got = file_->read(ahead_.data(), static_cast<int>(kPiece));
    held_ = got > 0 ? static_cast<size_t>(got) : 0;
    used_ = 0;
    if (got <= 0) return got;
  }
  const size_t k = std::min(static_cast<size_t>(n), held_ - used_);
  std::memcpy(buf, ahead_.data() + used_, k);
  used_ += k;
  return static_cast<int>(k);
}

std::string FileSystem::resolve(std::string_view name) const {
  if (name.empty() || name.front() == '/') return std::string(name);
  std::string dir = drives_.dir(0);
  if (dir.empty()) return std::string(name);
  if (dir.back() != '/') dir += '/';
  dir += name;
  return dir;
}

std::string FileSystem::path_of(const FileControlBlock& fcb) const {
  std::string dir = drives_.dir(fcb.drive);
  if (dir.empty()) return {};
  if (dir.back() != '/') dir += '/';
  return dir + text_of_name83(fcb.name);
}

}  // namespace tolvar
