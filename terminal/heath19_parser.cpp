/*
 * Turns terminal bytes into actions by two routes that must agree. feed_other() takes one byte at
 * a time and keeps an unfinished sequence in state_ and its counters, so it may span calls.
 * take_sequence() decodes a sequence lying whole in a buffer and changes no state. Both look up
 * plain ESC letters in the same table, but Y and [ are coded twice, so a change to one route needs
 * the same change in the other.
 */
#include "terminal/heath19_parser.h"

#include <array>

namespace tolvar {

namespace {

// The action of ESC followed by each character. kReshow marks a character
// that is no sequence letter. ESC Y and ESC [ only change the state and are
// handled before the table.
constexpr std::array<H19Op, 256> make_escape_table() {
  std::array<H19Op, 256> t{};
  t.fill(H19Op::kReshow);
  t['A'] = H19Op::kEscA;
  t['B'] = H19Op::kEscB;
  t['C'] = H19Op::kEscC;
  t['D'] = H19Op::kEscD;
  t['E'] = H19Op::kEscE;
  t['F'] = H19Op::kNone;  // graphics mode: not shown differently
  t['G'] = H19Op::kNone;
  t['H'] = H19Op::kEscH;
  t['I'] = H19Op::kEscI;
  t['J'] = H19Op::kEscJ;
  t['K'] = H19Op::kEscK;
  t['L'] = H19Op::kEscL;
  t['M'] = H19Op::kEscM;
  t['N'] = H19Op::kEscN;
  t['O'] = H19Op::kEscO;
  t['Z'] = H19Op::kEscZ;
  t['@'] = H19Op::kEscAt;
  t['p'] = H19Op::kEscLowerP;
  t['q'] = H19Op::kEscLowerQ;
  t['<'] = H19Op::kNone;
  t['v'] = H19Op::kEscLowerV;
  t['w'] = H19Op::kEscLowerW;
  return t;
}

constexpr std::array<H19Op, 256> kEscapeTable = make_escape_table();

}  // namespace

H19Action Heath19Parser::feed_other(uint8_t c) {
  switch (state_) {
    case State::kNormal:
      return normal(c);
    case State::kEscape:
      return escape(c);
    case State::kCursorAddress:
      return cursor_address(c);
    case State::kNumeric:
      return numeric(c);
    case State::kSkip:
      if (--skip_count_ == 0) state_ = State::kNormal;
      return {};
  }
  return {};
}

H19Action Heath19Parser::normal(uint8_t c) {
  if (c >= 0x20) return {H19Op::kPrint, c};
  if (c == 0x1B) {
    state_ = State::kEscape;
    return {};
  }
  return control(c);
}

H19Action Heath19Parser::escape(uint8_t c) {
  // Back to normal first, so that only Y and [ leave a sequence open.
  state_ = State::kNormal;
  if (c == 'Y') {
    state_ = State::kCursorAddress;
    address_count_ = 2;
    return {};
  }
  if (c == '[') {
    state_ = State::kNumeric;
    number_ = 0;
    return {};
  }
  H19Op op = kEscapeTable[c];
  if (op == H19Op::kReshow) return {H19Op::kReshow, c};
  return {op};
}

H19Action Heath19Parser::cursor_address(uint8_t c) {
  // Coordinates are sent with 20h added: '%' (25h) gives 5, counted from 0. A byte below 20h wraps
  // to a large value, which the emulator's move_cursor() brings back into the area.
  uint8_t value = static_cast<uint8_t>(c - 0x20);
  if (address_count_ == 2) {
    address_row_ = value;
    address_count_ = 1;
    return {};
  }
  address_count_ = 0;
  state_ = State::kNormal;
  H19Action a{H19Op::kEscY};
  a.row = address_row_;
  a.col = value;
  return a;
}

H19Action Heath19Parser::numeric(uint8_t c) {
  if (c >= '0' && c <= '9') {
    // Kept to eight bits: 256 becomes 0, which the emulator takes as all the rows left.
    number_ = static_cast<uint8_t>(number_ * 10 + (c - '0'));
    return {};
  }
  if (c == '?') {
    state_ = State::kSkip;
    skip_count_ = 2;
    return {};
  }
  // Whatever byte comes here ends the sequence; one other than L or M is swallowed with no action.
  state_ = State::kNormal;
  H19Action a;
  if (c == 'L') a.op = H19Op::kCsiL;
  if (c == 'M') a.op = H19Op::kCsiM;
  a.count = number_;
  return a;
}

// Expects p at an ESC and the parser in its normal state. Returns the bytes used, or 0 when the
// buffer ends too soon, and then a is not to be used.
size_t Heath19Parser::take_sequence(const uint8_t* p, const uint8_t* end, H19Action& a) const {
  const size_t left = static_cast<size_t>(end - p);
  if (left < 2) return 0;
  const uint8_t letter = p[1];
  if (letter == 'Y') {
    if (left < 4) return 0;
    a = {H19Op::kEscY};
    a.row = static_cast<uint8_t>(p[2] - 0x20);
    a.col = static_cast<uint8_t>(p[3] - 0x20);
    return 4;
  }
  if (letter == '[') {
    uint8_t number = 0;
    size_t i = 2;
    for (; i < left && p[i] >= '0' && p[i] <= '9'; ++i)
      number = static_cast<uint8_t>(number * 10 + (p[i] - '0'));
    if (i == left) return 0;
    if (p[i] == '?') {
      // The two characters after it are dropped, whatever they are.
      if (left - i < 3) return 0;
      a = {};
      return i + 3;
    }
    a = {};
    if (p[i] == 'L') a.op = H19Op::kCsiL;
    if (p[i] == 'M') a.op = H19Op::kCsiM;
    a.count = number;
    return i + 1;
  }
  const H19Op op = kEscapeTable[letter];
  // For a letter that begins no sequence only the ESC is consumed, so the caller meets that
  // character next as ordinary input, which matches kReshow.
  a = {op == H19Op::kReshow ? H19Op::kNone : op};
  return op == H19Op::kReshow ? 1 : 2;
}

}  // namespace tolvar
