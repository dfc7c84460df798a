/*
 * Turns the settings into the two-column text of STATUS from a constant table. Each entry pairs a
 * display kind and a label with a small function that reads one setting as a 16-bit number.
 * build_status_text walks the table in order, and render appends the number as words to one
 * growing string, which build_status_text pads or ends by the entry's position. The file-name rule
 * and the modem lines follow outside the table. Nothing is kept between calls, so each text
 * reflects the settings passed in.
 */
#include "settings/status_text.h"

#include <array>
#include <utility>

#include "pc/serial_port.h"
#include "pc/video.h"
#include "settings/value_tables.h"

namespace tolvar {

namespace {

// Chooses how render words the number. The switch there has no default, so a new kind without a
// case of its own would add nothing to the text and leave a blank column.
enum class Kind {
  kOnOff,
  kTwoTexts,
  kKeyword,
  kCharacter,
  kDecimal,
  kDrive,
  kBaud,
  kFlow,
  kHandshake,
  kEighthBit,
  kCheckInUse  // a keyword of the table, from the protocol's type in use
};

// One cell of the display. The table must be set for kKeyword and kCheckInUse, and the second text
// for kTwoTexts, because render uses them without a null check. kBaud and kEighthBit ignore the
// label and bring their own wording, hence the empty labels in the table.
struct StatusEntry {
  Kind kind;
  const char* label;
  const char* second;         // kTwoTexts: shown when the field is not 0
  const KeywordTable* table;  // kKeyword
  uint16_t (*field)(const Settings&);
};

using S = const Settings&;
using namespace set_tables;

// Left column: the odd entries; right column: the even ones.
constexpr std::array<StatusEntry, 30> kStatus{{
    {Kind::kOnOff, "HEATH-19 emulation ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.heath19; }},
    {Kind::kOnOff, "Local echo ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.current_port().local_echo; }},
    {Kind::kBaud, "", nullptr, nullptr,
     [](S s) -> uint16_t { return s.current_port().baud_index; }},
    {Kind::kKeyword, "Parity ", nullptr, &kParityTable,
     [](S s) -> uint16_t { return s.current_port().parity; }},
    {Kind::kCharacter, "Escape character: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.escape; }},
    {Kind::kOnOff, "Session logging ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.session_log; }},
    {Kind::kFlow, "Flow control: ", nullptr, nullptr,
     [](S s) -> uint16_t {
       // Two separate flags are packed into one number because an entry can return only one: both
       // on gives 1 | 2 = 3, which render unpacks again.
       return static_cast<uint16_t>((s.current_port().flow_control ? 1 : 0) |
                                    (s.current_port().rts_cts ? 2 : 0));
     }},
    {Kind::kHandshake, "Handshake used: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.current_port().handshake; }},
    {Kind::kKeyword, "File destination: ", nullptr, &kDestinationTable,
     [](S s) -> uint16_t { return s.destination_disk; }},
    {Kind::kDrive, "Default disk: ", nullptr, nullptr,
     [](S s) -> uint16_t { return static_cast<uint16_t>(s.default_disk); }},
    {Kind::kOnOff, "Warning ", nullptr, nullptr, [](S s) -> uint16_t { return s.warning; }},
    {Kind::kTwoTexts, "No bell after transfer", "Ring bell after transfer", nullptr,
     [](S s) -> uint16_t { return s.bell; }},
    {Kind::kTwoTexts, "Keep incomplete file", "Discard incomplete file", nullptr,
     [](S s) -> uint16_t { return s.incomplete_discard; }},
    {Kind::kKeyword, "EOF mode: ", nullptr, &kEofTable,
     [](S s) -> uint16_t { return s.eof_ctrl_z; }},
    {Kind::kCharacter, "Send cntrl char prefix: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.send.quote; }},
    {Kind::kCharacter, "Receive cntrl char prefix: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.receive.quote; }},
    {Kind::kCharacter, "Receive start-of-packet char: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.receive.start_of_packet; }},
    {Kind::kCharacter, "Send start-of-packet char: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.send.start_of_packet; }},
    {Kind::kDecimal, "Receive timeout (seconds): ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.receive.timeout; }},
    {Kind::kDecimal, "Send timeout (seconds): ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.send.timeout; }},
    {Kind::kDecimal, "Receive packet size: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.receive.packet_length; }},
    {Kind::kDecimal, "Send packet size: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.send.packet_length; }},
    {Kind::kDecimal, "# of send pad chars: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.send.padding; }},
    {Kind::kDecimal, "# of receive pad chars: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.receive.padding; }},
    {Kind::kOnOff, "Timer ", nullptr, nullptr, [](S s) -> uint16_t { return s.timer; }},
    {Kind::kEighthBit, "", nullptr, nullptr, [](S s) -> uint16_t { return s.eighth_bit_prefix; }},
    {Kind::kCharacter, "End-of-line character: ", nullptr, nullptr,
     [](S s) -> uint16_t { return s.end_of_line; }},
    {Kind::kCheckInUse, "Block check used: ", nullptr, &kCheckTypeTable,
     [](S s) -> uint16_t { return s.block_check_type; }},
    {Kind::kTwoTexts, "Communications port: 2", "Communications port: 1", nullptr,
     [](S s) -> uint16_t { return s.port; }},
    {Kind::kOnOff, "Debug mode ", nullptr, nullptr, [](S s) -> uint16_t { return s.debug; }},
}};

// Writes control characters in caret form: 1 becomes ^A (1 + 64 = 65), 27 becomes ^[. Codes from
// 32 up go out unchanged, 127 included, and only the low 8 bits of the value count.
void append_character(uint16_t v, std::string& out) {
  uint8_t c = static_cast<uint8_t>(v);
  if (c < 32) {
    out += '^';
    c = static_cast<uint8_t>(c + 64);
  }
  out += static_cast<char>(c);
}

void render(const StatusEntry& e, const Settings& s, uint8_t check_in_use, std::string& out) {
  // The type in use comes from the caller, so for kCheckInUse the entry's field function is not
  // called.
  uint16_t v = e.kind == Kind::kCheckInUse ? check_in_use : e.field(s);
  switch (e.kind) {
    case Kind::kOnOff:
      out += e.label;
      out += v != 0 ? "On" : "Off";
      return;
    case Kind::kTwoTexts:
      out += v != 0 ? e.second : e.label;
      return;
    case Kind::kKeyword:
    case Kind::kCheckInUse:
      out += e.label;
      // The words shown are the ones SET accepts, found by value instead of by name. A value that
      // no keyword carries falls through to the message below.
      for (const Keyword& k : *e.table) {
        if (k.value == v) {
          out += k.text;
          return;
        }
      }
      out += "?Unrecognized value";
      return;
    case Kind::kCharacter:
      out += e.label;
      append_character(v, out);
      return;
    case Kind::kDecimal:
      out += e.label;
      decimal_text(v, out);
      return;
    case Kind::kDrive:
      out += e.label;
      // Drives count from 1: 3 gives 'A' + 3 - 1 = 'C'. Zero and anything above 26 show as a
      // question mark.
      out += v >= 1 && v <= 26 ? static_cast<char>('A' + v - 1) : '?';
      out += ':';
      return;
    case Kind::kBaud:
      out += "Baud rate is ";
      // The bound is tested before the index is used, so a baud index outside the driver's table
      // reads "unknown".
      out += v < kBaudRates.size() ? kBaudRates[v].text : "unknown";
      return;
    case Kind::kFlow:
      // Bit 0: XON/XOFF, bit 1: RTS/CTS.
      if (v == 0) {
        out += "No flow control used";
        return;
      }
      out += e.label;
      // The blank after XON/XOFF parts it from RTS/CTS when both are on. Alone, it merges into the
      // padding of the left column.
      if ((v & 1) != 0) out += "XON/XOFF ";
      if ((v & 2) != 0) out += "RTS/CTS";
      return;
    case Kind::kHandshake:
      out += e.label;
      if (v == 0) {
        out += "none";
      } else {
        // v only tells whether a handshake is used; the character is a field of its own in the
        // port record. XON, 0x11, shows as ^Q, since 17 + 64 = 81.
        out += '^';
        out += static_cast<char>(static_cast<uint8_t>(s.current_port().handshake_char + 64));
      }
      return;
    case Kind::kEighthBit:
      // The letter Y is a marker here, not a prefix to display; any other value is shown as the
      // prefix character itself.
      if (v == 'Y') {
        out += "8-bit quoting done only on request";
      } else {
        out += "8-bit quoting will be done with: ";
        out += static_cast<char>(v);
      }
      return;
  }
}

void append_modem_lines(const std::optional<ModemLines>& modem, std::string& out) {
  out += "Modem lines: ";
  if (!modem) {
    out += "none";
    return;
  }
  const std::pair<const char*, bool> lines[] = {{"DTR", modem->dtr},
                                                {"RTS", modem->rts},
                                                {"CTS", modem->cts},
                                                {"DSR", modem->dsr},
                                                {"CD", modem->cd}};
  // Empty before the first name and a comma afterwards, so the list has no comma at either end:
  // "DTR on, RTS off, ...".
  const char* sep = "";
  for (const auto& [name, up] : lines) {
    out += sep;
    out += name;
    out += up ? " on" : " off";
    sep = ", ";
  }
}

}  // namespace

std::string build_status_text(const Settings& settings, uint8_t check_in_use,
                              const std::optional<ModemLines>& modem) {
  constexpr size_t kColumn = 40;
  std::string text = " ";
  for (size_t i = 0; i < kStatus.size(); ++i) {
    // Measured per entry, after the blank that opens the line, so that blank does not count toward
    // the 40.
    size_t start = text.size();
    render(kStatus[i], settings, check_in_use, text);
    if (i % 2 == 0) {
      size_t len = text.size() - start;
      // "HEATH-19 emulation On" is 21 characters and gets 19 blanks. An entry of 40 or more gets
      // none, and the right one would follow it directly; the test also keeps the unsigned
      // subtraction from wrapping.
      if (len < kColumn) text.append(kColumn - len, ' ');
    } else {
      // An odd index closes the line and writes the next line's leading blank. The table needs an
      // even number of entries: with an odd number, "File names" would land in the right column of
      // the last line.
      text += "\r\n ";
    }
  }
  // How files are named on the line, on a line of its own.
  text += "File names: ";
  text += settings.linux_file_names ? "LINUX (kept as they are)" : "CONVERTED (8.3)";
  text += "\r\n ";
  append_modem_lines(modem, text);
  text += "\r\n ";
  return text;
}

}  // namespace tolvar
