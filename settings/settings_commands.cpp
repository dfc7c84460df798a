/*
 * Carries out SET: set_command reads the parameter's name, and a SetCommand built for that one
 * command switches on it in run. Values come from a keyword table, a decimal field read item by
 * item, or free text, and are stored only after the line has ended properly, so an abandoned
 * command leaves its setting alone. FLOW-CONTROL, HANDSHAKE and LOCAL-ECHO share fields of the
 * port record, so setting one can change what another has set.
 */
#include "settings/settings_commands.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/key_commands.h"
#include "settings/status_text.h"
#include "settings/value_tables.h"

namespace tolvar {

namespace {

using namespace set_tables;

enum Param : uint16_t {
  kBaud,
  kBell,
  kBlockCheck,
  kClean8Bit,
  kDebug,
  kDefaultDisk,
  kDestination,
  kEndOfLine,
  kEof,
  kEscape,
  kFileNames,
  kFlowControl,
  kHandshake,
  kHeath19,
  kIncomplete,
  kKey,
  kLocalEcho,
  kLongPackets,
  kParity,
  kPort,
  kPrompt,
  kReceive,
  kRemote,
  kSend,
  kTakeEcho,
  kTimer,
  kTransferExtension,
  kWarning
};

constexpr Keyword kParams[] = {
    {"BAUD", kBaud},
    {"BELL", kBell},
    {"BLOCK-CHECK-TYPE", kBlockCheck},
    {"CLEAN-8-BIT", kClean8Bit},
    {"DEBUG", kDebug},
    {"DEFAULT-DISK", kDefaultDisk},
    {"DESTINATION", kDestination},
    {"END-OF-LINE", kEndOfLine},
    {"EOF", kEof},
    {"ESCAPE", kEscape},
    {"FILE-NAMES", kFileNames},
    {"FLOW-CONTROL", kFlowControl},
    {"HANDSHAKE", kHandshake},
    {"HEATH19-EMULATION", kHeath19},
    {"INCOMPLETE", kIncomplete},
    {"KEY", kKey},
    {"LOCAL-ECHO", kLocalEcho},
    {"LONG-PACKETS", kLongPackets},
    {"PARITY", kParity},
    {"PORT", kPort},
    {"PROMPT", kPrompt},
    {"RECEIVE", kReceive},
    {"REMOTE", kRemote},
    {"SEND", kSend},
    {"TAKE-ECHO", kTakeEcho},
    {"TIMER", kTimer},
    {"TRANSFER-EXTENSION", kTransferExtension},
    {"WARNING", kWarning},
};
constexpr KeywordTable kParamTable{kParams};
// The count makes the build fail when a keyword is added or dropped here alone; a new parameter
// also needs its Param value, its help line and a case in run.
static_assert(kParamTable.sorted() && kParamTable.size() == 28);

constexpr const char* kParamHelp =
    "\r\nBAUD rate\r\nBELL\r\nBLOCK-CHECK-TYPE\r\nCLEAN-8-BIT line\r\nDEBUG\r\nDEFAULT-DISK\r\nDESTINATION"
    "\r\nEND-OF-LINE character\r\nEOF CTRL-Z or NOCTRL-Z\r\nESCAPE character change"
    "\r\nFILE-NAMES CONVERTED (8.3) or LINUX"
    "\r\nFLOW-CONTROL\r\nHANDSHAKE\r\nHEATH-19\r\nINCOMPLETE file\r\nKEY"
    "\r\nLOCAL-ECHO echoing (half-duplex)\r\nLONG-PACKETS length\r\nPARITY type\r\nPORT for communication\r\nPROMPT"
    "\r\nRECEIVE parameter\r\nREMOTE on/off\r\nSEND parameter\r\nTAKE-ECHO\r\nTIMER"
    "\r\nTRANSFER-EXTENSION\r\nWARNING";

// SET's help on a screen that shows 24 rows: its 24 lines and the prompt
// would need 25, so the same lines come in two columns of 12.
std::string param_help_in_columns() {
  std::vector<std::string_view> entries;
  std::string_view rest = kParamHelp;
  while (!rest.empty()) {
    // Relies on each entry starting with a line break, the first one included.
    rest.remove_prefix(2);  // "\r\n"
    // After the last entry find returns npos, and the minimum turns that into the length of what
    // remains.
    const size_t end = std::min(rest.find("\r\n"), rest.size());
    entries.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // Rounded up, so with an odd count the last left-hand entry stands alone: 5 entries give 3 rows,
  // the third without a partner.
  const size_t half = (entries.size() + 1) / 2;
  std::string help;
  for (size_t i = 0; i < half; ++i) {
    help += "\r\n";
    help += entries[i];
    if (i + half >= entries.size()) continue;
    // The right column starts at 40. An entry on the left must not be longer than that, as the
    // unsigned subtraction would wrap to a huge count.
    help.append(40 - entries[i].size(), ' ');
    help += entries[i + half];
  }
  return help;
}

// The decimal-number field of a parameter.
struct DecimalField {
  uint16_t min;
  uint16_t max;
  const char* help;
  const char* error;
};

constexpr DecimalField kLongPacketsField{0, 8192, "\r\n0 or a decimal number between 100 and 8192",
                                         "\r\nIllegal long packet length"};

constexpr DecimalField kEndOfLineField{0, 31, "\r\nDecimal number between 0 and 31",
                                       "\r\nIllegal end-of-line character"};

// These values index kDirectionFields, so a new one must take the same place in both.
// direction_field serves kTimeout through its default.
enum Direction : uint16_t { kPacketLength, kPadchar, kPadding, kQuote, kStartOfPacket, kTimeout };

constexpr Keyword kDirectionParams[] = {
    {"PACKET-LENGTH", kPacketLength},
    {"PADCHAR", kPadchar},
    {"PADDING", kPadding},
    {"QUOTE", kQuote},
    {"START-OF-PACKET", kStartOfPacket},
    {"TIMEOUT", kTimeout},
};
constexpr KeywordTable kDirectionTable{kDirectionParams};
static_assert(kDirectionTable.sorted());

// By Direction; PADCHAR is read as 0-127 and checked again after.
constexpr std::array<DecimalField, 6> kDirectionFields{{
    {20, 94, "\r\nDecimal number between 20 and 94", "\r\nIllegal packet length"},
    {0, 127, "\r\nDecimal number between 0 and 31 or 127", "\r\nIllegal pad character"},
    {0, 99, "\r\nDecimal number between 0 and 99", "\r\nIllegal number of pad characters"},
    {33, 126, "\r\nDecimal number between 33 and 62 or 96 and 126",
     "\r\nIllegal control character prefix"},
    {0, 31, "\r\nDecimal number between 0 and 31", "\r\nIllegal start-of-packet character"},
    {0, 94, "\r\nDecimal number between 0 and 94", "\r\nIllegal timeout value"},
}};

constexpr const char* kQuoteInControlRange =
    "\r\nIllegal control character prefix: 63 to 95 stand for control characters in "
    "packets; use 33 to 62 or 96 to 126";

uint8_t& direction_field(PacketParams& p, uint16_t which) {
  switch (which) {
    case kPacketLength:
      return p.packet_length;
    case kPadchar:
      return p.padchar;
    case kPadding:
      return p.padding;
    case kQuote:
      return p.quote;
    case kStartOfPacket:
      return p.start_of_packet;
    default:
      return p.timeout;
  }
}

// One SET command, on the current port's record.
class SetCommand {
 public:
  // What SET reaches besides the settings.
  struct Refs {
    Platform& platform;
    Comnd& comnd;
    CommandLine& line;
    SerialPort& port;
    KeyDefinitions& keys;
    // A reference, so that escape sees a Ctrl-C that arrives while the command is being read.
    const uint8_t& interrupt;
    uint8_t& check_in_use;
  };
  SetCommand(const Refs& refs, Settings& settings)
      : c_(refs),
        comnd_(refs.comnd),
        line_(refs.line),
        s_(settings),
        rec_(settings.current_port()) {}

  bool run(uint16_t param);

 private:
  // Writes only to the caller's local value. The callers store it after this returns true, so a
  // line that is not confirmed changes nothing.
  bool keyword_value(const KeywordTable& table, uint16_t& value) {
    return comnd_.keyword(table, nullptr, value) && comnd_.confirm();
  }
  bool on_off(bool& field) {
    uint16_t v = 0;
    if (!keyword_value(kOffOnTable, v)) return false;
    field = v != 0;
    return true;
  }
  // The number typed directly up to the carriage return; nothing after a
  // message (and a restart) or Ctrl-C.
  std::optional<uint16_t> decimal(const DecimalField& field);
  bool direction(PacketParams& params);
  bool escape();
  bool default_disk();
  bool prompt();
  void show(std::string_view text) { c_.platform.console().out(text); }

  Refs c_;
  Comnd& comnd_;
  CommandLine& line_;
  Settings& s_;
  // Bound at construction: it stays the record of the port that was current when the command
  // began.
  PortRecord& rec_;
};

std::optional<uint16_t> SetCommand::decimal(const DecimalField& field) {
  // Without the cap a long number could wrap back into range: 4294967297 would become 1 in 32
  // bits. Capped, the value stays at 100000, and one more digit on top of that still fits the
  // type.
  constexpr uint32_t kCap = 100000;  // past every maximum: more digits stay out of range
  uint32_t value = 0;
  bool digit_seen = false;
  try {
    for (;;) {
      Item item = line_.next_item();
      if (item.plain() && item.ch >= '0' && item.ch <= '9') {
        value = std::min<uint32_t>(value * 10 + (item.ch - '0'), kCap);
        digit_seen = true;
        continue;
      }
      if (item.is(Action::kCr)) {
        // A carriage return with no digit before it counts as not confirmed, not as 0.
        if (!digit_seen) break;
        if (value < field.min || value > field.max) {
          show(field.error);
          // The out-of-range value must not reach the return below, so this relies on the restart
          // leaving the function.
          line_.restart_after_error();
        }
        return static_cast<uint16_t>(value);
      }
      if (item.is(Action::kHelp)) {
        show(field.help);
        // The help request is taken off the line before the line is shown and parsed again; left
        // there, the new parse would run into it once more.
        line_.remove_last(false);
        line_.show_prompt_and_line();
        line_.reparse();
      }
      break;  // anything else, a blank included
    }
  } catch (const Abort&) {
    // Ctrl-C becomes an empty result, on which the callers return false without storing anything.
    return std::nullopt;
  }
  show("\r\n?Not confirmed");
  // The function ends without a return value here, so restart_after_error must not come back.
  line_.restart_after_error();
}

// Serves both SEND and RECEIVE; params decides which direction's block is changed. A value that is
// in range but refused below shows its message and returns true with the old one kept.
bool SetCommand::direction(PacketParams& params) {
  uint16_t which = 0;
  if (!comnd_.keyword(kDirectionTable, nullptr, which)) return false;
  std::optional<uint16_t> v = decimal(kDirectionFields[which]);
  if (!v) return false;
  // The field's single range cannot express the gap, so 32 to 126 are refused here: 31 and 127
  // pass, 32 does not.
  if (which == kPadchar && *v >= 32 && *v != 127) {
    show("\r\nIllegal pad character");
    return true;
  }
  // A control character travels as the prefix and the character with bit 6
  // toggled (3Fh-5Fh): a prefix among those would read as an encoded one.
  if (which == kQuote && *v >= 63 && *v <= 95) {
    show(kQuoteInControlRange);
    return true;
  }
  // The cast loses nothing, since the largest maximum in kDirectionFields is 127.
  direction_field(params, which) = static_cast<uint8_t>(*v);
  return true;
}

// Takes one item as the literal character, so a control character can be typed as itself. It
// replaces the old escape character only once the line is confirmed.
bool SetCommand::escape() {
  Item item;
  try {
    item = line_.next_item();
  } catch (const Abort&) {
    return false;
  }
  if (item.plain()) {
    if (comnd_.confirm()) {
      s_.escape = item.ch;
      return true;
    }
    // confirm also fails on Ctrl-C, which ends the command without a message; another failure goes
    // on to "Not confirmed" below.
    if (c_.interrupt == 'C') return false;
  } else if (item.is(Action::kHelp)) {
    show("\r\nEnter literal value (ex: Cntrl ])  ");
    line_.remove_last(false);
    line_.show_prompt_and_line();
    line_.reparse();
  }
  show("\r\n?Not confirmed");
  return false;
}

bool SetCommand::default_disk() {
  FileSpec spec;
  if (!comnd_.file_spec(spec, "\r\nDefault disk drive to use, such as A:", {.empty_allowed = true}))
    return false;
  if (!comnd_.confirm()) return false;
  const FileControlBlock& fcb = spec.fcb;
  // Drive 0 in the control block means that no drive was typed. select comes last, so it runs only
  // for a bare drive: "B:NAME" is refused without switching, and default_disk is written only
  // after the switch has succeeded.
  if (spec.name_given || fcb.drive == 0 || !c_.platform.drives().select(fcb.drive)) {
    show("\r\nInvalid drive specification");
    return false;
  }
  s_.default_disk = fcb.drive;
  return true;
}

bool SetCommand::prompt() {
  std::array<uint8_t, CommandLine::kSize> text;
  uint8_t len = 0;
  if (!comnd_.text(text, " Enter new prompt string ", len)) return false;
  // An empty line brings back the default prompt instead of leaving none.
  if (len == 0) {
    s_.prompt = Settings::kDefaultPrompt;
  } else {
    // The prompt buffer keeps 29 characters; a longer text is cut there.
    size_t n = std::min<size_t>(len, Settings::kPromptMax);
    s_.prompt.assign(reinterpret_cast<const char*>(text.data()), n);
  }
  return true;
}

bool SetCommand::run(uint16_t param) {
  uint16_t v = 0;
  switch (param) {
    case kBaud: {
      if (!keyword_value(kSpeedTable, v)) return false;
      // Saved before the record changes: set_baud is handed the old index, while the new one
      // reaches it only through the record.
      uint16_t previous = rec_.baud_index;
      rec_.baud_index = v;
      c_.port.set_baud(previous);
      return true;
    }
    case kBell:
      return on_off(s_.bell);
    case kBlockCheck:
      if (!keyword_value(kCheckTypeTable, v)) return false;
      // Stored as the requested type and as the one in use, so the change holds at once and not
      // only from the next command's start.
      s_.block_check_type = c_.check_in_use = static_cast<uint8_t>(v);
      return true;
    case kClean8Bit:
      return on_off(s_.extension.clean_8bit);
    case kDebug:
      return on_off(s_.debug);
    case kDefaultDisk:
      return default_disk();
    case kDestination:
      if (!keyword_value(kDestinationTable, v)) return false;
      s_.destination_disk = v != 0;
      return true;
    case kEndOfLine: {
      std::optional<uint16_t> n = decimal(kEndOfLineField);
      if (!n) return false;
      s_.end_of_line = static_cast<uint8_t>(*n);
      return true;
    }
    case kEof:
      if (!keyword_value(kEofTable, v)) return false;
      s_.eof_ctrl_z = v != 0;
      return true;
    case kEscape:
      return escape();
    case kFileNames:
      if (!keyword_value(kFileNamesTable, v)) return false;
      s_.linux_file_names = v != 0;
      return true;
    case kFlowControl:
      if (!keyword_value(kFlowTable, v)) return false;
      // If the port turns hardware flow down, the record keeps its old flow settings. If it
      // accepts, the characters are cleared so that XON/XOFF does not run beside it.
      if (v == kFlowRtsCts) {
        // The line's driver holds the flow; no flow characters.
        if (!c_.port.set_hardware_flow(true)) return true;
        rec_.flow_chars = 0;
        rec_.flow_control = false;
        return true;
      }
      // Every other choice, none included, first gives up hardware flow.
      c_.port.set_hardware_flow(false);
      rec_.flow_chars = v;
      // Flow characters and the handshake exclude each other, so choosing a pair ends the
      // handshake. Choosing none leaves the handshake as it was.
      if (v != 0) {
        rec_.flow_control = true;
        rec_.handshake = false;
      } else {
        rec_.flow_control = false;
      }
      return true;
    case kHandshake:
      if (!keyword_value(kHandshakeTable, v)) return false;
      // The keyword's value is the handshake character itself, with 0 for none. A character turns
      // flow control off, and 0 turns it on again; flow_chars is not touched either way.
      if (v != 0) {
        rec_.flow_control = false;
        rec_.handshake = true;
        rec_.handshake_char = static_cast<uint8_t>(v);
      } else {
        rec_.handshake = false;
        rec_.flow_control = true;
      }
      return true;
    case kHeath19:
      return on_off(s_.heath19);
    case kIncomplete:
      if (!keyword_value(kIncompleteTable, v)) return false;
      s_.incomplete_discard = v != 0;
      return true;
    case kKey:
      return set_key_command(comnd_, line_, c_.keys);
    case kLocalEcho:
      if (!keyword_value(kOffOnTable, v)) return false;
      // Echo on means half-duplex, where the two sides take turns: the handshake goes on, with the
      // character already in the record, and flow control goes off. Echo off reverses both,
      // whatever was set before.
      rec_.local_echo = v != 0;
      rec_.handshake = v != 0;
      rec_.flow_control = v == 0;
      return true;
    case kParity:
      if (!keyword_value(kParityTable, v)) return false;
      rec_.parity = static_cast<uint8_t>(v);
      // With parity the eighth bit is not free for data, so '&' is set as the prefix to mark it.
      // Without parity 'Y' names no prefix character. This overwrites the earlier value each time.
      s_.eighth_bit_prefix = v == kParityNone ? 'Y' : '&';
      return true;
    case kPort:
      if (!keyword_value(kPortTable, v)) return false;
      c_.port.select_port(static_cast<uint8_t>(v));
      return true;
    case kPrompt:
      return prompt();
    case kReceive:
      return direction(s_.receive);
    case kRemote:
      return on_off(s_.remote);
    case kSend:
      return direction(s_.send);
    case kTakeEcho:
      return on_off(s_.take_echo);
    case kTimer:
      return on_off(s_.timer);
    case kTransferExtension:
      return on_off(s_.extension.on);
    case kLongPackets: {
      std::optional<uint16_t> n = decimal(kLongPacketsField);
      if (!n) return false;
      // The field runs from 0 so that 0 can mean no long packets, which lets 1 to 99 through as
      // well. They are refused here: 99 keeps the old length, 100 is stored.
      if (*n != 0 && *n < 100) {
        show(kLongPacketsField.error);
        return true;
      }
      s_.extension.long_packets = *n;
      return true;
    }
    // Stands for kWarning, the one parameter without a case of its own; a new parameter without a
    // case would end up here and set WARNING.
    default:
      return on_off(s_.warning);
  }
}

}  // namespace

bool SettingsCommands::set_command() {
  uint16_t param = 0;
  // Empty means the screen has room for the one-column help. The string must live through the
  // keyword call, which is given a pointer into it.
  const std::string columns = platform_.console().screen().shown_rows() < Screen::kRows
                                  ? param_help_in_columns()
                                  : std::string();
  if (!comnd_.keyword(kParamTable, columns.empty() ? kParamHelp : columns.c_str(), param))
    return false;
  // The parameter's own messages are all there is: SET itself succeeds.
  SetCommand({platform_, comnd_, line_, port_, keys_, interrupt_, check_in_use_}, settings_)
      .run(param);
  return true;
}

}  // namespace tolvar
