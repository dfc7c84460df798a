// The names of the files of a transfer: the name a file is announced with
// in its header, the local 8.3 name a received name turns into, the name
// shown on the transfer display, and the "&" renaming that keeps an
// existing file when WARNING is on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/drives.h"

namespace tolvar {

// The init file, read at start-up and run as commands. A received file
// never takes this name, in any letter case: it would run at the next
// start.
inline constexpr std::string_view kInitFileName = "MSTOLVAR.INI";
bool is_init_file_name(std::string_view name);

// A received name converted to the local 8.3 form.
struct ReceivedName {
  Name83 name = FileControlBlock::blank_name();
  // Characters placed in the name field (8 when the name was cut).
  int name_length = 0;
  // A character had to be replaced, or an empty name filled in: the local
  // name differs from the name received.
  bool replaced = false;
};

// Whether a character other than a letter or digit may stand in a file name
// on the system version the program runs under (0 for 1.x).
bool is_special_name_char(uint8_t c, int dos_major_version);

// Turns a received file name into a local 8.3 name: letters upper case,
// digits and the special characters kept, anything else "X"; 8 name
// characters, the first "." starts the extension, 3 extension characters.
// Only the first 8 + 3 places can be filled, so no path, drive or device
// syntax survives. A name field that would stay empty (".PROFILE", "../X",
// an empty name) gets "X": no hidden or unnamed file is ever created.
ReceivedName convert_received_name(std::string_view received, int dos_major_version);

// A received name kept as a Linux name (FILE-NAMES LINUX), made safe: each
// "/" and control character becomes "_", as does a "." that begins it, and
// it is cut to 255 bytes (never inside a UTF-8 character). Nothing for a
// name that would stay empty: the 8.3 conversion takes it then.
inline constexpr size_t kLinuxNameMax = 255;
struct SafeLinuxName {
  std::string name;
  bool replaced = false;  // it differs from the name received
};
std::optional<SafeLinuxName> safe_linux_name(std::string_view received);

// The first free name of the "&" search for a Linux name: "&" added before
// the extension that follows the first "." (or at the end), up to 8 times
// (notes&.txt notes&&.txt ...). Nothing when every candidate is taken or
// would be longer than 255 bytes.
std::optional<std::string> free_linux_name(std::string_view taken,
                                           const std::function<bool(const std::string&)>& exists);

// The name a file is announced with: the name characters, a "." always,
// the extension characters; blanks (anything below "!") left out.
// FOO TXT gives "FOO.TXT", README with a blank extension "README.".
std::string header_name(const Name83& name);

// The 11-character form, 8 name and 3 extension characters, blanks kept.
std::string name83_field_text(const Name83& name);

// What the display shows for a received file: the drive letter and ":" if
// one was named, then the local name; or, when they differ, the name
// received (its control characters as "?") with the local name as its
// "AS" part.
struct DisplayedName {
  std::string name;
  std::string as_name;  // empty when the names do not differ
};
DisplayedName received_display_name(std::string_view received, const Name83& local,
                                    bool names_differ, int drive_named);

// The first free name of the "&" search: "&" placed from just after the
// name's characters onwards (FOO& FOO&& ...), or, for a full name field,
// from its last place backwards (ABCDEFG& ABCDEF&& ...), each "&" kept.
// Nothing when every candidate is taken.
std::optional<Name83> free_name(const Name83& taken, int name_length,
                                const std::function<bool(const Name83&)>& exists);

}  // namespace tolvar
