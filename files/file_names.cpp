/*
 * Converts the names of a transfer: a received name into a local 8.3 or Linux one, an 8.3 name
 * into header or display text, and a taken name into a free one. Nothing here touches the disk or
 * keeps state between calls. The two free-name searches ask the caller's callback whether a
 * candidate exists, and they reserve nothing. The name length counted during the 8.3 conversion is
 * what tells the later "&" search where to begin.
 */
#include "files/file_names.h"

#include <cstring>

namespace tolvar {

namespace {

constexpr int kNameChars = 8;
constexpr int kExtChars = 3;

// The character rule: the character as it goes into the local name, and
// whether it had to be replaced.
char name_char(uint8_t c, int dos_major_version, bool& replaced) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return static_cast<char>(c);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (is_special_name_char(c, dos_major_version)) return static_cast<char>(c);
  replaced = true;
  return 'X';
}

}  // namespace

// Only the given name is folded to upper case, so the constant must itself stay in upper case. The
// length test comes first and keeps the index within both strings.
bool is_init_file_name(std::string_view name) {
  if (name.size() != kInitFileName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kInitFileName[i]) return false;
  }
  return true;
}

bool is_special_name_char(uint8_t c, int dos_major_version) {
  // Zero has to be turned away here, because strchr also finds the terminating null and would
  // report it as a special character.
  if (c == 0 || c >= 0x80) return false;
  if (std::strchr("$&#@!%'()-{}_^~`", c) != nullptr) return true;
  return dos_major_version == 0 && std::strchr("<>\\|", c) != nullptr;
}

ReceivedName convert_received_name(std::string_view received, int dos_major_version) {
  ReceivedName r;
  size_t i = 0;
  // The name field, up to the first "."; characters past 8 are skipped.
  for (; i < received.size() && received[i] != '.'; ++i) {
    // Surplus characters are skipped rather than ending the loop, so the extension is still found:
    // "longfilename.txt" becomes LONGFILE.TXT. Such a cut does not set the replaced flag.
    if (r.name_length == kNameChars) continue;
    r.name[r.name_length++] =
        name_char(static_cast<uint8_t>(received[i]), dos_major_version, r.replaced);
  }
  if (i < received.size()) {
    ++i;  // the "."
    // A second "." gets no special treatment and turns into "X" like other unfit characters:
    // "a.b.c" gives A.BXC.
    for (int e = 0; e < kExtChars && i < received.size(); ++e, ++i)
      r.name[kNameChars + e] =
          name_char(static_cast<uint8_t>(received[i]), dos_major_version, r.replaced);
  }
  if (r.name_length == 0) {
    r.name[0] = 'X';
    r.name_length = 1;
    r.replaced = true;
  }
  return r;
}

std::optional<SafeLinuxName> safe_linux_name(std::string_view received) {
  SafeLinuxName r;
  for (char c : received) {
    auto u = static_cast<uint8_t>(c);
    // The "." test looks at the output built so far, so it applies to the first character alone:
    // "../x" becomes "_._x".
    const bool unsafe = c == '/' || u < 0x20 || u == 0x7F || (r.name.empty() && c == '.');
    r.name += unsafe ? '_' : c;
    r.replaced |= unsafe;
  }
  if (r.name.size() > kLinuxNameMax) {
    // The byte at cut is the first one dropped. If a two-byte character lies at 254 and 255, cut
    // steps back to 254 and the whole character goes.
    size_t cut = kLinuxNameMax;
    // Not inside a UTF-8 character: its continuation bytes go with it.
    while (cut > 0 && (static_cast<uint8_t>(r.name[cut]) & 0xC0) == 0x80) --cut;
    r.name.resize(cut);
    r.replaced = true;
  }
  if (r.name.empty()) return std::nullopt;
  return r;
}

std::optional<std::string> free_linux_name(std::string_view taken,
                                           const std::function<bool(const std::string&)>& exists) {
  // Searching from index 1 keeps a leading "." from counting as the start of an extension:
  // ".profile" becomes ".profile&".
  size_t at = taken.find('.', 1);
  if (at == std::string_view::npos) at = taken.size();
  std::string candidate(taken);
  for (int n = 0; n < kNameChars; ++n) {
    candidate.insert(at, 1, '&');
    // Candidates only grow, so the first one that is too long ends the search.
    if (candidate.size() > kLinuxNameMax) return std::nullopt;
    if (!exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string header_name(const Name83& name) {
  std::string s;
  for (int i = 0; i < kNameChars; ++i)
    if (name[i] >= '!') s += name[i];
  s += '.';
  for (int i = kNameChars; i < kNameChars + kExtChars; ++i)
    if (name[i] >= '!') s += name[i];
  return s;
}

std::string name83_field_text(const Name83& name) {
  return std::string(name.begin(), name.end());
}

DisplayedName received_display_name(std::string_view received, const Name83& local,
                                    bool names_differ, int drive_named) {
  DisplayedName d;
  std::string& s = d.name;
  if (drive_named > 0) {
    s += static_cast<char>('A' + drive_named - 1);
    s += ':';
  }
  if (names_differ) {
    // The received name is the partner's text: no control codes reach the screen.
    for (char c : received) {
      uint8_t u = static_cast<uint8_t>(c);
      s += u < 0x20 || u == 0x7F ? '?' : c;
    }
    d.as_name = text_of_name83(local);
  } else {
    s += text_of_name83(local);
  }
  return d;
}

std::optional<Name83> free_name(const Name83& taken, int name_length,
                                const std::function<bool(const Name83&)>& exists) {
  Name83 candidate = taken;
  // A length of 3 tries places 4 to 8 and then gives up without going back over the name's own
  // characters. A length of 8 starts at place 8 and may work down to 1, replacing the whole name.
  // The extension is never changed.
  int pos = name_length + 1;  // places count from 1 over the name field
  int step = 1;
  if (pos > kNameChars) {
    pos = kNameChars;
    step = -1;
  }
  while (pos >= 1 && pos <= kNameChars) {
    candidate[pos - 1] = '&';
    if (!exists(candidate)) return candidate;
    pos += step;
  }
  return std::nullopt;
}

}  // namespace tolvar
