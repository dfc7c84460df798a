// The keyword tables of SET's values; STATUS names values through them too.
#pragma once

#include <array>

#include "parser/keyword_table.h"
#include "pc/serial_port.h"
#include "settings/settings.h"

namespace tolvar::set_tables {

// In these tables the order follows the keyword's text, not its value, as the sorted() checks
// below demand.
inline constexpr Keyword kOffOn[] = {{"OFF", 0}, {"ON", 1}};
inline constexpr Keyword kEof[] = {{"CTRL-Z", 1}, {"NOCTRL-Z", 0}};
inline constexpr Keyword kDestination[] = {{"DISK", 1}, {"PRINTER", 0}};
inline constexpr Keyword kIncomplete[] = {{"DISCARD", 1}, {"KEEP", 0}};
// The value is the number of check characters, and STATUS looks up the type in use by it.
inline constexpr Keyword kCheckType[] = {
    {"1-CHARACTER-CHECKSUM", 1}, {"2-CHARACTER-CHECKSUM", 2}, {"3-CHARACTER-CRC-CCITT", 3}};
inline constexpr Keyword kParity[] = {{"EVEN", kParityEven},
                                      {"MARK", kParityMark},
                                      {"NONE", kParityNone},
                                      {"ODD", kParityOdd},
                                      {"SPACE", kParitySpace}};
// FLOW-CONTROL's values: the flow characters (XOFF low, XON high), none, or
// the line's RTS/CTS (no flow characters).
inline constexpr uint16_t kFlowRtsCts = 1;
// 0x1113 holds XON 0x11 in the high byte and XOFF 0x13 in the low one. These values are not the
// bits STATUS packs for itself: 1 means RTS/CTS here but XON/XOFF there.
inline constexpr Keyword kFlow[] = {{"NONE", 0}, {"RTS/CTS", kFlowRtsCts}, {"XON/XOFF", 0x1113}};
// Each value is the ASCII code of the character named, with 0 for no handshake.
inline constexpr Keyword kHandshake[] = {{"BELL", 0x07}, {"CR", 0x0D},   {"ESC", 0x1B},
                                         {"LF", 0x0A},   {"NONE", 0x00}, {"XOFF", 0x13},
                                         {"XON", 0x11}};
inline constexpr Keyword kFileNames[] = {{"CONVERTED", 0}, {"LINUX", 1}};
inline constexpr KeywordTable kFileNamesTable{kFileNames};
static_assert(kFileNamesTable.sorted());
// Port 1 has the value 1 and port 2 the value 0, the same sense in which STATUS reads the port
// setting. The COM names are second spellings of the same values.
inline constexpr Keyword kPort[] = {{"1", 1}, {"2", 0}, {"COM1", 1}, {"COM2", 0}};

// The speed list in ASCII order; each value is the baud index.
inline constexpr Keyword kSpeed[] = {
    {"1000000", 23}, {"110", 3},      {"115200", 17},  {"1152000", 24}, {"1200", 8},
    {"134.5", 4},    {"150", 5},      {"1500000", 25}, {"1800", 9},     {"19200", 14},
    {"2000", 10},    {"2000000", 26}, {"230400", 18},  {"2400", 11},    {"2500000", 27},
    {"300", 6},      {"3000000", 28}, {"3500000", 29}, {"38400", 15},   {"4000000", 30},
    {"45.5", 0},     {"460800", 19},  {"4800", 12},    {"50", 1},       {"500000", 20},
    {"57600", 16},   {"576000", 21},  {"600", 7},      {"75", 2},       {"921600", 22},
    {"9600", 13}};

inline constexpr KeywordTable kOffOnTable{kOffOn};
inline constexpr KeywordTable kEofTable{kEof};
inline constexpr KeywordTable kDestinationTable{kDestination};
inline constexpr KeywordTable kIncompleteTable{kIncomplete};
inline constexpr KeywordTable kCheckTypeTable{kCheckType};
inline constexpr KeywordTable kParityTable{kParity};
inline constexpr KeywordTable kFlowTable{kFlow};
inline constexpr KeywordTable kHandshakeTable{kHandshake};
inline constexpr KeywordTable kPortTable{kPort};
inline constexpr KeywordTable kSpeedTable{kSpeed};

// An entry put in the wrong place stops the build here. Digits sort as text, so "115200" comes
// before "1200".
static_assert(kOffOnTable.sorted() && kEofTable.sorted() && kDestinationTable.sorted() &&
              kIncompleteTable.sorted() && kCheckTypeTable.sorted() && kParityTable.sorted() &&
              kFlowTable.sorted() && kHandshakeTable.sorted() && kPortTable.sorted() &&
              kSpeedTable.sorted());

// Every speed keyword names the entry of the driver's table it stands for.
constexpr bool speeds_match_driver() {
  // The range test comes first, so a value past the end yields false instead of a bad index. For
  // {"9600", 13}, entry 13 of kBaudRates must carry the text "9600".
  for (const Keyword& k : kSpeed)
    if (k.value >= kBaudRates.size() || kBaudRates[k.value].text != k.text) return false;
  // The loop proves that each keyword has its rate; equal sizes, with no speed listed twice, prove
  // that no rate lacks a keyword.
  return std::size(kSpeed) == kBaudRates.size();
}
// Rates added or reordered in the driver's table must be matched in kSpeed, or the build stops.
// Without this, a chosen speed could stand for another entry's rate.
static_assert(speeds_match_driver());

}  // namespace tolvar::set_tables
