// The terminal description that pty: hosts are given: the project's own
// entry (pc/linux/h19-tolvar.ti), compiled with tic the first time a pty:
// line starts and kept in the user's cache directory ($XDG_CACHE_HOME, or
// ~/.cache), where every later run finds it again. The compiled entry sits
// in a directory named after the source's hash, so an entry that changed is
// compiled anew and one that is there is never compiled again. Without a
// cache directory, a directory of the user's own in the temporary directory
// ($TMPDIR/tolvar-ms-UID) serves the same way. Nothing is left to clean up
// at exit, whatever ends the program.
#pragma once

#include <string>

#include "pc/linux/child_program.h"

namespace tolvar::linux_pc {

inline constexpr const char* kPtyTerm = "h19-tolvar";
// The terminal type a host gets when the entry could not be compiled:
// then nothing is promised that the emulator might not do.
inline constexpr const char* kPtyFallbackTerm = "dumb";

class PrivateTerminfo {
 public:
  PrivateTerminfo() = default;
  PrivateTerminfo(const PrivateTerminfo&) = delete;
  PrivateTerminfo& operator=(const PrivateTerminfo&) = delete;

  // The directory holding the compiled entry (the host's TERMINFO), found
  // or made on the first call; empty when it could not be (no tic, no room,
  // a directory that is not the user's own).
  const std::string& directory();

  // The line editor's settings file of pty: hosts: the user's own
  // ($INPUTRC, ~/.inputrc or /etc/inputrc) included, then bracketed paste
  // turned off (bash turns it on whatever the terminal, and no terminal
  // here has such a mode). Kept in the store beside the entry; empty when
  // it could not be written.
  const std::string& inputrc();

  // What a pty: host started now is told of its terminal: the project's
  // entry and an ASCII character type while the Heath-19 emulator shows it
  // (a 7-bit terminal cannot show UTF-8), the user's own TERM (and
  // TERMINFO) and locale when its bytes go to the user's terminal as they
  // are. Bracketed paste starts off either way.
  HostTerminal host_terminal();
  void set_emulated(bool on) { emulated_ = on; }

  // The directory the entries are kept under: the cache directory's
  // "tolvar-ms", or the temporary one; empty when neither can be used.
  static std::string store_directory();

  // The entry's source text, as shipped.
  static const char* source();
  // The name of the directory for this source text under the store.
  static std::string entry_directory_name();

 private:
  bool tried_ = false;
  std::string dir_;
  bool emulated_ = true;
  bool inputrc_tried_ = false;
  std::string inputrc_;
};

}  // namespace tolvar::linux_pc
