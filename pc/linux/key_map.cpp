/*
 * Turns terminal key names and escape sequences into PC key events. At start the console walks the
 * table from key_mappings, asks xterm_sequence for the bytes of keys the terminal description
 * lacks, and lays keypad_sequences over the result. During typing, a sequence the library did not
 * know grows byte by byte under escape_progress until it is complete, and decode_escape_sequence
 * then tries the editing keys before the keypad. Sequences passed in come without their leading
 * ESC, while those handed out include it. The functions share nothing but constant tables.
 */
#include "pc/linux/key_map.h"

#include <cstdlib>
#include <utility>

namespace tolvar::linux_pc {

namespace {

constexpr uint8_t S = kShiftBit, C = kCtrlBit, A = kAltBit;

// Ctrl with these keys gives the PC keyboard's own scan codes.
constexpr KeyMapping kTable[] = {
    // Function keys keep their scan code with every shift state.
    {"kf1", {0, 0x3B, 0}},
    {"kf2", {0, 0x3C, 0}},
    {"kf3", {0, 0x3D, 0}},
    {"kf4", {0, 0x3E, 0}},
    {"kf5", {0, 0x3F, 0}},
    {"kf6", {0, 0x40, 0}},
    {"kf7", {0, 0x41, 0}},
    {"kf8", {0, 0x42, 0}},
    {"kf9", {0, 0x43, 0}},
    {"kf10", {0, 0x44, 0}},
    {"kf13", {0, 0x3B, S}},
    {"kf14", {0, 0x3C, S}},
    {"kf15", {0, 0x3D, S}},
    {"kf16", {0, 0x3E, S}},
    {"kf17", {0, 0x3F, S}},
    {"kf18", {0, 0x40, S}},
    {"kf19", {0, 0x41, S}},
    {"kf20", {0, 0x42, S}},
    {"kf21", {0, 0x43, S}},
    {"kf22", {0, 0x44, S}},
    {"kf25", {0, 0x3B, C}},
    {"kf26", {0, 0x3C, C}},
    {"kf27", {0, 0x3D, C}},
    {"kf28", {0, 0x3E, C}},
    {"kf29", {0, 0x3F, C}},
    {"kf30", {0, 0x40, C}},
    {"kf31", {0, 0x41, C}},
    {"kf32", {0, 0x42, C}},
    {"kf33", {0, 0x43, C}},
    {"kf34", {0, 0x44, C}},
    {"kf49", {0, 0x3B, A}},
    {"kf50", {0, 0x3C, A}},
    {"kf51", {0, 0x3D, A}},
    {"kf52", {0, 0x3E, A}},
    {"kf53", {0, 0x3F, A}},
    {"kf54", {0, 0x40, A}},
    {"kf55", {0, 0x41, A}},
    {"kf56", {0, 0x42, A}},
    {"kf57", {0, 0x43, A}},
    {"kf58", {0, 0x44, A}},
    // Cursor keys.
    {"kcuu1", {0, scan::kUp, 0}},
    {"kcud1", {0, scan::kDown, 0}},
    {"kcub1", {0, scan::kLeft, 0}},
    {"kcuf1", {0, scan::kRight, 0}},
    {"khome", {0, scan::kHome, 0}},
    {"kend", {0, scan::kEnd, 0}},
    {"kpp", {0, scan::kPgUp, 0}},
    {"knp", {0, scan::kPgDn, 0}},
    {"kich1", {0, scan::kIns, 0}},
    {"kdch1", {0, scan::kDel, 0}},
    {"kfnd", {0, scan::kHome, 0}},  // rxvt's ESC [ 1 ~ and ESC [ 4 ~
    {"kslt", {0, scan::kEnd, 0}},
    {"kri", {0, scan::kUp, S}},
    {"kind", {0, scan::kDown, S}},
    {"kLFT", {0, scan::kLeft, S}},
    {"kRIT", {0, scan::kRight, S}},
    {"kHOM", {0, scan::kHome, S}},
    {"kEND", {0, scan::kEnd, S}},
    {"kPRV", {0, scan::kPgUp, S}},
    {"kNXT", {0, scan::kPgDn, S}},
    {"kIC", {0, scan::kIns, S}},
    {"kDC", {0, scan::kDel, S}},
    {"kUP5", {0, 0x8D, C}},
    {"kDN5", {0, 0x91, C}},
    {"kLFT5", {0, 0x73, C}},
    {"kRIT5", {0, 0x74, C}},
    {"kHOM5", {0, 0x77, C}},
    {"kEND5", {0, 0x75, C}},
    {"kPRV5", {0, 0x84, C}},
    {"kNXT5", {0, 0x76, C}},
    {"kIC5", {0, 0x92, C}},
    {"kDC5", {0, 0x93, C}},
    {"kUP3", {0, scan::kUp, A}},
    {"kDN3", {0, scan::kDown, A}},
    {"kLFT3", {0, scan::kLeft, A}},
    {"kRIT3", {0, scan::kRight, A}},
    {"kHOM3", {0, scan::kHome, A}},
    {"kEND3", {0, scan::kEnd, A}},
    {"kPRV3", {0, scan::kPgUp, A}},
    {"kNXT3", {0, scan::kPgDn, A}},
    {"kIC3", {0, scan::kIns, A}},
    {"kDC3", {0, scan::kDel, A}},
    {"kUP2", {0, scan::kUp, S}},
    {"kDN2", {0, scan::kDown, S}},
    {"kUP6", {0, 0x8D, S | C}},
    {"kDN6", {0, 0x91, S | C}},
    {"kLFT6", {0, 0x73, S | C}},
    {"kRIT6", {0, 0x74, S | C}},
    {"kPRV6", {0, 0x84, S | C}},
    {"kNXT6", {0, 0x76, S | C}},
    // Keypad, in application mode.
    {"kpADD", {'+', scan::kKeypadPlus, 0}},
    {"kpSUB", {'-', scan::kKeypadMinus, 0}},
    {"kpMUL", {'*', 0x37, 0}},
    {"kpDIV", {'/', 0x35, 0}},
    {"kpDOT", {'.', 0x53, 0}},
    {"kp5", {0, 0x4C, 0}},
    {"kb2", {0, 0x4C, 0}},
    {"kent", {'\r', scan::kEnter, 0}},
    // Keys with characters that the terminal reports as keys.
    {"kbs", {0x08, scan::kBackspace, 0}},
    {"kcbt", {0, scan::kTab, S}},
    // The terminal's print key, where it has one, is Control-PrtSc (printer echo).
    {"kprt", {0, 0x72, C}},
};

}  // namespace

// Builds the bytes xterm sends for a terminfo key name, ESC included. An empty string means there
// is no rule for the name, and the console then skips it: so it goes for kcuu1, and for kLFT,
// which has no modifier digit. `cap` must not be null.
std::string xterm_sequence(const char* cap) {
  std::string c(cap);
  // Modifier parameters: 2 Shift, 3 Alt, 5 Ctrl, 6 Shift-Ctrl, 7 Ctrl-Alt.
  if (c.rfind("kf", 0) == 0) {
    int n = std::atoi(c.c_str() + 2);
    // kfnd also begins with "kf", but atoi finds no digits in it and gives 0, so it leaves here.
    // The upper limit keeps the index into kMods in range: (60 - 1) / 12 is 4.
    if (n < 1 || n > 60) return {};
    // One entry for each block of twelve keys: kf1 starts the plain ones, kf13 Shift, kf25 Ctrl,
    // kf37 Shift-Ctrl and kf49 Alt.
    static const char kMods[] = {0, '2', '5', '6', '3'};
    int group = (n - 1) / 12, f = (n - 1) % 12 + 1;
    char mod = kMods[group];
    if (f <= 4) {
      // The first four keys of a block end in P to S: kf1 gives ESC O P, and kf13 gives ESC [ 1 ;
      // 2 P.
      std::string final(1, static_cast<char>('P' + f - 1));
      return mod == 0 ? "\033O" + final : std::string("\033[1;") + mod + final;
    }
    // The numbers skip 16 and 22, so they cannot be computed from f. kf29 is group 2 and f 5,
    // which gives ESC [ 15 ; 5 ~.
    static const int kCodes[] = {15, 17, 18, 19, 20, 21, 23, 24};
    std::string seq = "\033[" + std::to_string(kCodes[f - 5]);
    if (mod != 0) seq += std::string(";") + mod;
    return seq + "~";
  }
  // A row sets either tilde or final and leaves the other null or 0; a set tilde picks the
  // numbered form.
  struct Base {
    const char* name;
    const char* tilde;  // "5" for ESC [ 5 ; m ~
    char final;         // 'A' for ESC [ 1 ; m A
  };
  static const Base kBases[] = {{"kUP", nullptr, 'A'},  {"kDN", nullptr, 'B'},
                                {"kRIT", nullptr, 'C'}, {"kLFT", nullptr, 'D'},
                                {"kHOM", nullptr, 'H'}, {"kEND", nullptr, 'F'},
                                {"kPRV", "5", 0},       {"kNXT", "6", 0},
                                {"kIC", "2", 0},        {"kDC", "3", 0}};
  for (const Base& b : kBases) {
    std::string name(b.name);
    // Exactly one character must follow the base name, and it is the modifier: kUP5 becomes ESC [
    // 1 ; 5 A, and kPRV5 becomes ESC [ 5 ; 5 ~.
    if (c.size() != name.size() + 1 || c.rfind(name, 0) != 0) continue;
    char mod = c.back();
    if (mod < '2' || mod > '7') return {};
    if (b.tilde != nullptr) return std::string("\033[") + b.tilde + ";" + mod + "~";
    return std::string("\033[1;") + mod + b.final;
  }
  static const std::pair<const char*, const char*> kKeypad[] = {
      {"kpADD", "\033Ok"}, {"kpSUB", "\033Om"}, {"kpMUL", "\033Oj"}, {"kpDIV", "\033Oo"},
      {"kpDOT", "\033On"}, {"kent", "\033OM"},  {"kb2", "\033OE"},   {"kcbt", "\033[Z"}};
  for (const auto& [name, seq] : kKeypad)
    if (c == name) return seq;
  return {};
}

namespace {

// The keypad with Num Lock on, as a PC keyboard reports it: the digit and
// the key's own scan code.
struct KeypadKey {
  char final;
  // The event with no shift key held; keypad_key sets the shift bits on a copy.
  KeyEvent key;
};
constexpr KeypadKey kKeypad[] = {
    {'p', {'0', 0x52, 0}},
    {'q', {'1', 0x4F, 0}},
    {'r', {'2', 0x50, 0}},
    {'s', {'3', 0x51, 0}},
    {'t', {'4', 0x4B, 0}},
    {'u', {'5', 0x4C, 0}},
    {'v', {'6', 0x4D, 0}},
    {'w', {'7', 0x47, 0}},
    {'x', {'8', 0x48, 0}},
    {'y', {'9', 0x49, 0}},
    {'M', {'\r', scan::kEnter, 0}},
    {'k', {'+', scan::kKeypadPlus, 0}},
    {'l', {'+', scan::kKeypadPlus, 0}},
    {'m', {'-', scan::kKeypadMinus, 0}},
    {'n', {'.', 0x53, 0}},
    {'j', {'*', 0x37, 0}},
    {'o', {'/', 0x35, 0}},
};

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, and their sums plus 1)
// as PC shift bits.
uint8_t shift_of_modifier(int m) {
  // A modifier of 1 means no shift key and gives 0, as does a number out of range. For the others,
  // taking 1 away leaves the bits: 6 becomes 5, binary 101, which is Shift and Ctrl.
  if (m < 2 || m > 8) return 0;
  int bits = m - 1;
  return static_cast<uint8_t>(((bits & 1) ? kShiftBit : 0) | ((bits & 2) ? kAltBit : 0) |
                              ((bits & 4) ? kCtrlBit : 0));
}

// Nothing comes back for a final that is not in the table. 'w' with modifier 5 gives scan code
// 0x47 with Ctrl and no character, while 'k' keeps its '+' under any modifier.
std::optional<KeyEvent> keypad_key(char final, int modifier) {
  for (const KeypadKey& k : kKeypad) {
    if (k.final != final) continue;
    KeyEvent key = k.key;
    key.shift = shift_of_modifier(modifier);
    // With a shift key the digits and the point are the cursor keys again.
    if (key.shift != 0 && ((key.ascii >= '0' && key.ascii <= '9') || key.ascii == '.'))
      key.ascii = 0;
    return key;
  }
  return std::nullopt;
}

bool is_final(char c) {
  return c >= 0x40 && c <= 0x7E;
}

}  // namespace

// Each key yields 15 sequences: the plain one, and an SS3 and a CSI form for each modifier from 2
// to 8. The console assigns these over what it mapped earlier, so they win over the terminal
// description's names.
std::vector<std::pair<std::string, KeyEvent>> keypad_sequences() {
  std::vector<std::pair<std::string, KeyEvent>> out;
  for (const KeypadKey& k : kKeypad) {
    out.emplace_back(std::string("\033O") + k.final, *keypad_key(k.final, 1));
    for (char m = '2'; m <= '8'; ++m) {
      out.emplace_back(std::string("\033O") + m + k.final, *keypad_key(k.final, m - '0'));
      out.emplace_back(std::string("\033[1;") + m + k.final, *keypad_key(k.final, m - '0'));
    }
  }
  return out;
}

// Judges the whole string afresh on each call, so a caller can add one byte and ask again. Fed
// that way, kBroken means that the newest byte did not fit, and the console then takes that byte
// as typed on its own.
EscapeProgress escape_progress(std::string_view s) {
  if (s.empty()) return EscapeProgress::kMore;
  char intro = s[0];
  if (intro != 'O' && intro != '[') return EscapeProgress::kBroken;
  if (s.size() == 1) return EscapeProgress::kMore;
  // The Linux console's function keys: ESC [ [ and one letter.
  if (intro == '[' && s[1] == '[') {
    // '[' lies in the range of final bytes, so without this branch the sequence would count as
    // complete here and its letter would be typed.
    if (s.size() == 2) return EscapeProgress::kMore;
    return is_final(s[2]) && s.size() == 3 ? EscapeProgress::kComplete : EscapeProgress::kBroken;
  }
  bool intermediate_seen = false;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    bool last = i + 1 == s.size();
    if (c >= 0x30 && c <= 0x3F && !intermediate_seen) {  // parameters
      if (last) return EscapeProgress::kMore;
      continue;
    }
    if (c >= 0x20 && c <= 0x2F && intro == '[') {  // intermediates
      // From here on a parameter byte no longer fits: it fails the test above, is no final either,
      // and so ends as kBroken.
      intermediate_seen = true;
      if (last) return EscapeProgress::kMore;
      continue;
    }
    // A final with more bytes after it is refused, so a complete string holds exactly one
    // sequence.
    if (is_final(c) && last) return EscapeProgress::kComplete;
    return EscapeProgress::kBroken;
  }
  return EscapeProgress::kBroken;
}

namespace {

// The editing keys as terminals send them whatever their description
// says: CSI n ~ (1 and 7 Home, 4 and 8 End, as tmux, screen, PuTTY and rxvt
// send them; 2 Insert, 3 Delete, 5 PgUp, 6 PgDn), and CSI or SS3 H and F
// (Home and End of xterm's two cursor modes), each also with a modifier.
std::optional<KeyEvent> editing_key(char intro, std::string_view params, char final) {
  // These stand when there are no parameters: ESC [ H is number 1 with modifier 1, plain Home.
  int number = 1;
  int modifier = 1;
  if (!params.empty()) {
    const size_t semi = params.find(';');
    std::string_view first = params.substr(0, semi);
    // A single digit is required, which turns away function keys such as ESC [ 15 ~ and keeps the
    // index into kByNumber within its ten entries.
    if (first.size() != 1 || first[0] < '0' || first[0] > '9') return std::nullopt;
    number = first[0] - '0';
    if (semi != std::string_view::npos) {
      std::string_view m = params.substr(semi + 1);
      if (m.size() != 1 || m[0] < '1' || m[0] > '8') return std::nullopt;
      modifier = m[0] - '0';
    }
  }
  uint8_t code = 0;
  if (final == '~' && intro == '[') {
    static constexpr uint8_t kByNumber[] = {0,          scan::kHome, scan::kIns,  scan::kDel,
                                            scan::kEnd, scan::kPgUp, scan::kPgDn, scan::kHome,
                                            scan::kEnd, 0};
    code = kByNumber[number];
  } else if ((final == 'H' || final == 'F') && number == 1) {
    code = final == 'H' ? scan::kHome : scan::kEnd;
  }
  // 0 means no editing key, as for numbers 0 and 9 or another final; the decoder goes on to the
  // keypad.
  if (code == 0) return std::nullopt;
  KeyEvent key{0, code, shift_of_modifier(modifier)};
  // With Ctrl the PC keyboard gives these keys codes of their own.
  if ((key.shift & kCtrlBit) != 0) {
    switch (code) {
      case scan::kHome: key.scan = 0x77; break;
      case scan::kEnd: key.scan = 0x75; break;
      case scan::kPgUp: key.scan = 0x84; break;
      case scan::kPgDn: key.scan = 0x76; break;
      case scan::kIns: key.scan = 0x92; break;
      case scan::kDel: key.scan = 0x93; break;
      default: break;
    }
  }
  return key;
}

}  // namespace

std::optional<KeyEvent> decode_escape_sequence(std::string_view s) {
  if (escape_progress(s) != EscapeProgress::kComplete) return std::nullopt;
  char final = s.back();
  // A complete sequence has at least an introducer and a final, so the length cannot wrap below
  // zero. For ESC [ [ A the parameters are "[", which the checks below refuse: the key is consumed
  // and gives no event.
  std::string_view params = s.substr(1, s.size() - 2);
  if (auto key = editing_key(s[0], params, final)) return key;
  int modifier = 1;
  if (s[0] == 'O') {
    // SS3, or SS3 and a modifier digit.
    if (params.size() > 1) return std::nullopt;
    if (params.size() == 1) modifier = params[0] - '0';
  } else {
    // CSI 1 ; m and the final.
    if (params.size() != 3 || params.substr(0, 2) != "1;") return std::nullopt;
    modifier = params[2] - '0';
  }
  // The byte taken as the modifier need not be a digit: ';' would give 11 and is stopped here.
  if (modifier < 1 || modifier > 8) return std::nullopt;
  return keypad_key(final, modifier);
}

// The table is constant and lives as long as the program, so the caller frees nothing. Its order
// counts: the console adds entries with emplace, so when two names lead to one key code the
// earlier row keeps it.
const KeyMapping* key_mappings(int* count) {
  *count = static_cast<int>(sizeof kTable / sizeof kTable[0]);
  return kTable;
}

}  // namespace tolvar::linux_pc
