// The Heath-19 byte parser: a state machine that turns the characters of the
// display path into actions. It knows nothing of the screen; Heath19 applies
// the actions to the cell model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvar {

// One action per byte at most. Escape sequences are named by their letter.
enum class H19Op : uint8_t {
  kNone,       // consumed: state change, ignored sequence, dropped byte
  kPrint,      // ch: a character of 20h or above, written at the cursor
  kCtrlCR,     // carriage return
  kCtrlLF,     // line feed
  kCtrlBS,     // backspace
  kCtrlTAB,    // tab: spaces through the display path
  kCtrlBEL,    // bell
  kCtrlOther,  // ch: any other control character (shown only with DEBUG)
  kReshow,     // ch: followed ESC but is no sequence letter; shown as text
  kEscY,       // row, col: cursor addressing (values less 20h, 8-bit)
  kEscA,       // cursor up
  kEscB,       // cursor down
  kEscC,       // cursor right
  kEscD,       // cursor left
  kEscE,       // home and clear the terminal area
  kEscH,       // home
  kEscI,       // reverse index
  kEscJ,       // erase to end of screen
  kEscK,       // erase to end of line
  kEscL,       // insert line
  kEscM,       // delete line
  kEscN,       // delete character
  kEscO,       // insert mode off
  kEscZ,       // identify
  kEscAt,      // ESC @: insert mode on
  kEscLowerP,  // ESC p: reverse video on
  kEscLowerQ,  // ESC q: reverse video off
  kEscLowerV,  // ESC v: wrap at end of line on
  kEscLowerW,  // ESC w: wrap at end of line off
  kCsiL,       // count: ESC [ n L, insert lines
  kCsiM,       // count: ESC [ n M, delete lines
};

struct H19Action {
  H19Op op = H19Op::kNone;
  uint8_t ch = 0;
  uint8_t row = 0;
  uint8_t col = 0;
  uint8_t count = 0;
};

// The action of each control character in the normal state (ESC only
// changes the state and is handled apart).
inline constexpr std::array<H19Op, 0x20> kControlOps = [] {
  std::array<H19Op, 0x20> t{};
  t.fill(H19Op::kCtrlOther);
  t[0x0D] = H19Op::kCtrlCR;
  t[0x0A] = H19Op::kCtrlLF;
  t[0x08] = H19Op::kCtrlBS;
  t[0x09] = H19Op::kCtrlTAB;
  t[0x07] = H19Op::kCtrlBEL;
  return t;
}();

class Heath19Parser {
 public:
  enum class State : uint8_t { kNormal, kEscape, kCursorAddress, kNumeric, kSkip };

  H19Action feed(uint8_t c) {
    // Text is most of what a host sends.
    if (state_ == State::kNormal && c >= 0x20) return {H19Op::kPrint, c};
    return feed_other(c);
  }

  // The action of a control character other than ESC in the normal state.
  static H19Action control(uint8_t c) { return {kControlOps[c & 0x1F], c}; }

  // A whole escape sequence in one step, for a caller in the normal state
  // that holds more than one character: `p` points at the ESC. Returns how
  // many characters the sequence takes, with its action in `a`, or 0 when
  // it goes on past `end`; the caller then feeds it one character at a time
  // so that the next read can finish it. The state never changes here.
  // After ESC, a character that is no sequence letter is left where it is
  // (1 is returned, with no action): it is then shown as text, which is
  // what its re-entry into the display path does when nothing else (log,
  // printer) sees that path.
  size_t take_sequence(const uint8_t* p, const uint8_t* end, H19Action& a) const;
  void reset() { *this = Heath19Parser{}; }
  State state() const { return state_; }

 private:
  H19Action feed_other(uint8_t c);
  H19Action normal(uint8_t c);
  H19Action escape(uint8_t c);
  H19Action cursor_address(uint8_t c);
  H19Action numeric(uint8_t c);

  State state_ = State::kNormal;
  uint8_t address_count_ = 0;  // characters still expected after ESC Y
  uint8_t address_row_ = 0;
  uint8_t number_ = 0;      // ESC [ count, kept to 8 bits
  uint8_t skip_count_ = 0;  // characters still to drop after ESC [ ?
};

}  // namespace tolvar
