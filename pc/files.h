// Files by name, as the command files and the path search use them.
#pragma once

#include <cstdint>
#include <string>

namespace tolvar {

// A file opened for reading. Closed by its destructor.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InputFile& operator=(InputFile&& other) noexcept;

  // Opens a regular file (not a directory) for reading.
  bool open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  // Its size in bytes, or -1.
  int64_t size() const;
  // Up to n bytes; 0 at the end, -1 on a read error.
  int read(uint8_t* buf, int n);
  void close();

 private:
  int fd_ = -1;
};

// Whether the platform can report the attributes of a name (it exists).
bool file_exists(const std::string& path);

}  // namespace tolvar
