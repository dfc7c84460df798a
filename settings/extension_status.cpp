/*
 * Words the extension's settings and the last agreement for STATUS through one helper, parts_text,
 * so both lists read alike. When no part applies, the caller's own phrase stands in for the list.
 */
#include "settings/extension_status.h"

namespace tolvar {

namespace {

// "long packets up to N, clean 8-bit line", or `none`.
std::string parts_text(uint16_t long_length, bool clean_8bit, uint8_t window, const char* none) {
  std::string text;
  auto add = [&text](const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  if (long_length != 0) add("long packets up to " + std::to_string(long_length));
  if (clean_8bit) add("clean 8-bit line");
  if (window > 1) add("window of " + std::to_string(window));
  return text.empty() ? none : text;
}

}  // namespace

std::string extension_status_text(const ExtensionSettings& s, const ExtensionInUse& agreed) {
  std::string text = "Transfer extension: ";
  // ExtensionSettings has no window size, so 1 is passed, which parts_text leaves out. With the
  // defaults the line reads "On (long packets up to 4096, clean 8-bit line)".
  if (s.on)
    text += "On (" + parts_text(s.long_packets, s.clean_8bit, 1, "no part") + ")";
  else
    text += "Off";
  text += "\r\n Last exchange agreed: ";
  text += agreed.exchanged ? parts_text(agreed.long_length, agreed.clean_8bit, agreed.window,
                                        "nothing of the extension")
                           : "no exchange yet";
  text += "\r\n ";
  return text;
}

}  // namespace tolvar
