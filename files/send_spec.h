// What SEND names, or a server is asked for, and the files that are: an
// 8.3 name or pattern as ever, and besides it every regular file by its
// Linux name or path.
#pragma once

#include <string>
#include <vector>

#include "pc/drives.h"

namespace tolvar {

struct SendSpec {
  FileControlBlock fcb;   // the 8.3 name or pattern, and the drive (0: the default)
  bool wildcard = false;  // several files may match
  // The name as typed after any drive. For an 8.3 spec without wildcards:
  // the file of exactly this name is taken when the 8.3 view has none of
  // its 8.3 name ("abcdefghij"); with wildcards, it also matches longer
  // names as a Linux pattern.
  std::string text;
  // `text` is a Linux name or path (relative ones below the drive's
  // directory), "*" standing for any characters in its last part.
  bool linux_form = false;
};

// The files a spec names, in the order they go. A wildcard of the 8.3 form
// matches every regular file of the directory by its 8.3 form (hidden
// names aside), and a longer name by its text too; a Linux pattern
// matches Linux names, letter case counting.
std::vector<DirEntry> files_to_send(const Drives& drives, const SendSpec& spec,
                                    Drives::Reach reach);

}  // namespace tolvar
