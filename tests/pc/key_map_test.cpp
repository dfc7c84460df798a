// Decoding the escape sequences of keys the terminal description leaves out.
#include <gtest/gtest.h>

#include <set>

#include "pc/linux/cp437.h"
#include "pc/linux/key_map.h"

namespace tolvar::linux_pc {
namespace {

TEST(EscapeSequences, KeypadSequencesGiveTheKeypadsPcKeys) {
  const uint8_t S = kShiftBit, C = kCtrlBit, A = kAltBit;
  struct {
    const char* after_esc;
    std::optional<KeyEvent> key;
  } cases[] = {
      {"Op", KeyEvent{'0', 0x52, 0}},
      {"Oq", KeyEvent{'1', 0x4F, 0}},
      {"Ou", KeyEvent{'5', 0x4C, 0}},
      {"Ow", KeyEvent{'7', 0x47, 0}},
      {"Oy", KeyEvent{'9', 0x49, 0}},
      {"OM", KeyEvent{'\r', scan::kEnter, 0}},
      {"Ok", KeyEvent{'+', scan::kKeypadPlus, 0}},
      {"Ol", KeyEvent{'+', scan::kKeypadPlus, 0}},  // the Linux console's +
      {"Om", KeyEvent{'-', scan::kKeypadMinus, 0}},
      {"On", KeyEvent{'.', 0x53, 0}},
      {"Oj", KeyEvent{'*', 0x37, 0}},
      {"Oo", KeyEvent{'/', 0x35, 0}},
      // With a modifier the digits are the cursor keys, without a character.
      {"O5q", KeyEvent{0, 0x4F, C}},
      {"[1;2p", KeyEvent{0, 0x52, S}},
      {"[1;3n", KeyEvent{0, 0x53, A}},
      {"[1;8x", KeyEvent{0, 0x48, S | A | C}},
      {"[1;5k", KeyEvent{'+', scan::kKeypadPlus, C}},
      // The editing keys as tmux, PuTTY and rxvt send them, whatever TERM says.
      {"[1~", KeyEvent{0, scan::kHome, 0}},
      {"[4~", KeyEvent{0, scan::kEnd, 0}},
      {"[7~", KeyEvent{0, scan::kHome, 0}},
      {"[8~", KeyEvent{0, scan::kEnd, 0}},
      {"[H", KeyEvent{0, scan::kHome, 0}},
      {"OF", KeyEvent{0, scan::kEnd, 0}},
      {"[5~", KeyEvent{0, scan::kPgUp, 0}},
      {"[1;5~", KeyEvent{0, 0x77, C}},
      {"[6;5~", KeyEvent{0, 0x76, C}},
      {"[1;5H", KeyEvent{0, 0x77, C}},
      // Sequences of other keys, or of none: consumed, no key.
      {"[9~", std::nullopt},
      {"[2;5H", std::nullopt},
      {"OX", std::nullopt},
      {"OP", std::nullopt},
      {"[200~", std::nullopt},
      {"[1;5A", std::nullopt},
      {"[1;9q", std::nullopt},
      {"[2;5q", std::nullopt},
      {"O55q", std::nullopt},
      {"[[A", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_progress(c.after_esc), EscapeProgress::kComplete) << c.after_esc;
    EXPECT_EQ(decode_escape_sequence(c.after_esc), c.key) << c.after_esc;
  }
  // What the terminal library is taught agrees with the decoder, once each.
  std::set<std::string> seen;
  for (const auto& [seq, key] : keypad_sequences()) {
    ASSERT_EQ(seq[0], '\033');
    EXPECT_EQ(decode_escape_sequence(seq.substr(1)), key) << seq.substr(1);
    EXPECT_TRUE(seen.insert(seq).second) << seq.substr(1);
  }
  EXPECT_EQ(seen.size(), 17u * 15u);
}

TEST(EscapeSequences, ASequenceEndsAtItsFinalByte) {
  struct {
    const char* after_esc;
    EscapeProgress progress;
  } cases[] = {
      {"", EscapeProgress::kMore},          {"[", EscapeProgress::kMore},
      {"[1", EscapeProgress::kMore},        {"[1;5", EscapeProgress::kMore},
      {"[1;5q", EscapeProgress::kComplete}, {"O", EscapeProgress::kMore},
      {"O5", EscapeProgress::kMore},        {"[[", EscapeProgress::kMore},
      {"[ ", EscapeProgress::kMore},        {"[ q", EscapeProgress::kComplete},
      {"[\r", EscapeProgress::kBroken},     {"O\033", EscapeProgress::kBroken},
      {"[1 2", EscapeProgress::kBroken},    {"a", EscapeProgress::kBroken},
      {"[[\x01", EscapeProgress::kBroken},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_progress(c.after_esc), c.progress) << c.after_esc;
}

TEST(TypedCharacters, BeyondAsciiTheyBecomeTheirPcCharacterOrNothing) {
  struct {
    char32_t typed;
    std::optional<uint8_t> pc;
  } cases[] = {
      {U'é', 0x82},         {U'ü', 0x81},         {U'Θ', 0xE9},
      {U'█', 0xDB},         {U'\u00A0', 0xFF},    {U'£', 0x9C},
      {U'€', std::nullopt}, {U'☺', std::nullopt}, {U'A', std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_of(c.typed), c.pc) << static_cast<int>(c.typed);
  // Every PC character from 80h comes back as itself.
  for (int i = 0x80; i < 0x100; ++i) EXPECT_EQ(cp437_of(kCp437[i]), i);
}

}  // namespace
}  // namespace tolvar::linux_pc
