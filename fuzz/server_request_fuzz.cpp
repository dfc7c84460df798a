// Fuzzes what the server and the DEBUG display read of a request from the
// other side: the requested file name, and where a generic command's
// password lies. A name accepted is a plain 8.3 pattern of the current
// drive, or a Linux name without a path, a drive, a leading "." or a
// control character; a password range lies inside the field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pc/drives.h"
#include "protocol/remote_request.h"
#include "protocol/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static tolvar::Drives drives("/nonexistent-fuzz-dir");
  std::span<const uint8_t> field(data + 1, size - 1);

  if (std::optional<tolvar::FileControlBlock> fcb = tolvar::parse_requested_name(field, drives)) {
    if (fcb->drive != 0) std::abort();
    for (char c : fcb->name)
      if (c != ' ' && c != '?' && !tolvar::is_name83_char(c)) std::abort();
  }

  if (std::optional<tolvar::SendSpec> spec = tolvar::requested_files(field, drives)) {
    if (spec->fcb.drive != 0 || spec->text.size() > 255) std::abort();
    if (spec->linux_form && (spec->text.empty() || spec->text.front() == '.')) std::abort();
    for (char c : spec->text) {
      auto u = static_cast<uint8_t>(c);
      if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) std::abort();
    }
  }

  tolvar::Prefixes prefixes{'#', (data[0] & 1) ? uint8_t{'&'} : uint8_t{0},
                            (data[0] & 2) ? uint8_t{'~'} : uint8_t{0}};
  tolvar::HiddenRange r = tolvar::received_password('G', field, prefixes);
  if (r.from > r.to || r.to > field.size()) std::abort();
  return 0;
}
