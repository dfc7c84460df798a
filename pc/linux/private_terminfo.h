// The terminal description that pty: hosts are given: the project's own
// entry (pc/linux/h19-tolvar.ti), compiled with tic into a private
// directory the first time a pty: line starts; the host's TERMINFO points
// there. The directory goes when this object does.
#pragma once

#include <string>

namespace tolvar::linux_pc {

inline constexpr const char* kPtyTerm = "h19-tolvar";
// The terminal type a host gets when the entry could not be compiled:
// then nothing is promised that the emulator might not do.
inline constexpr const char* kPtyFallbackTerm = "dumb";

class PrivateTerminfo {
 public:
  PrivateTerminfo() = default;
  ~PrivateTerminfo();
  PrivateTerminfo(const PrivateTerminfo&) = delete;
  PrivateTerminfo& operator=(const PrivateTerminfo&) = delete;

  // The directory holding the compiled entry, made on the first call;
  // empty when it could not be made (no tic, no room).
  const std::string& directory();

  // The entry's source text, as shipped.
  static const char* source();

 private:
  bool tried_ = false;
  std::string made_;  // the directory created, removed at the end
  std::string dir_;   // made_ once the entry is in it
};

}  // namespace tolvar::linux_pc
