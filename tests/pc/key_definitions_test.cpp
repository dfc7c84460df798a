/*
 * Checks a table that maps key codes to byte strings, and the function that renders such bytes as
 * readable text. Tests that define keys start from an empty table, because define_key appends each
 * translated text to a bounded area and replaced text keeps its space. They check the returned
 * Result, then read the bytes back through bytes_of; where a definition is refused, the old state
 * must still stand.
 */
#include "pc/key_definitions.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvar {
namespace {

std::string bytes_of(const KeyDefinitions& keys, uint16_t code) {
  auto def = keys.look_up(code);
  if (!def) return "<none>";
  return std::string(def->begin(), def->end());
}

TEST(KeyDefinitions, BackslashEscapesTranslateToBytes) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // \1234 takes octal 123, which is 83 or 'S', and leaves the 4 as text; \777 is 511, less 256
  // gives 255. A backslash without an octal digit after it yields a zero byte.
  const Case cases[] = {
      {"ATDT\\15", "ATDT\r"},
      {"\\9", std::string("\0"
                          "9",
                          2)},
      {"ab\\", std::string("ab\0", 3)},
      {"\\1234", "S4"},   // three digits at most
      {"\\777", "\xFF"},  // modulo 256
      {"\\08", std::string("\0"
                           "8",
                           2)},          // 8 is not octal
      {"\\\\", std::string("\0\0", 2)},  // the next backslash begins an escape of its own
      {"\\15\\12", "\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    KeyDefinitions keys;
    ASSERT_EQ(keys.define_key(59, c.text), KeyDefinitions::Result::kDefined) << c.text;
    EXPECT_EQ(bytes_of(keys, 59), c.bytes) << c.text;
  }
}

TEST(KeyDefinitions, RedefiningAppendsAndTheNewDefinitionIsInForce) {
  KeyDefinitions keys;
  keys.define_key(59, "first");
  keys.define_key(60, "other");
  keys.define_key(59, "second");
  EXPECT_EQ(bytes_of(keys, 59), "second");
  EXPECT_EQ(bytes_of(keys, 60), "other");
  EXPECT_EQ(bytes_of(keys, 61), "<none>");
  EXPECT_EQ(keys.key_count(), 2);
  EXPECT_EQ(keys.text_used(), 6 + 6 + 7) << "both definitions of key 59 use text space";
}

TEST(KeyDefinitions, ADefinitionThatDoesNotFitIsRefusedAndTheOldOneStays) {
  KeyDefinitions keys;
  keys.define_key(59, "old");
  std::string big(99, 'x');  // 100 bytes with its length
  // Repeating one key fills the text area without taking more key slots; the loop ends with fewer
  // than 100 bytes free.
  while (keys.text_used() + 100 <= KeyDefinitions::kTextSize)
    ASSERT_EQ(keys.define_key(60, big), KeyDefinitions::Result::kDefined);
  int used = keys.text_used();
  EXPECT_EQ(keys.define_key(59, big), KeyDefinitions::Result::kNoRoom);
  EXPECT_EQ(bytes_of(keys, 59), "old");
  EXPECT_EQ(keys.text_used(), used);
  // What still fits is taken, up to the last byte of the area.
  std::string rest(KeyDefinitions::kTextSize - used - 1, 'y');
  EXPECT_EQ(keys.define_key(59, rest), KeyDefinitions::Result::kDefined);
  EXPECT_EQ(keys.text_used(), KeyDefinitions::kTextSize);
  // Even an empty definition needs its length byte, and none is left.
  EXPECT_EQ(keys.define_key(61, ""), KeyDefinitions::Result::kNoRoom);
}

TEST(KeyDefinitions, TwoHundredKeysAtMost) {
  KeyDefinitions keys;
  for (uint16_t code = 1; code <= KeyDefinitions::kMaxKeys; ++code)
    ASSERT_EQ(keys.define_key(code, ""), KeyDefinitions::Result::kDefined);
  EXPECT_EQ(keys.define_key(1000, "a"), KeyDefinitions::Result::kTableFull);
  EXPECT_EQ(bytes_of(keys, 1000), "<none>");
  EXPECT_EQ(keys.key_count(), KeyDefinitions::kMaxKeys);
  EXPECT_EQ(keys.define_key(200, "b"), KeyDefinitions::Result::kDefined)
      << "redefinition still works";
  EXPECT_EQ(bytes_of(keys, 200), "b");
}

TEST(KeyDefinitions, ShowKeyRendering) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // A CR directly before an LF stays; any other becomes \15, so \r\r\n escapes only its first.
  // Octal has no leading zeros: 1Bh gives \33.
  const Case cases[] = {
      {"ATDT\r", "ATDT\\15"}, {"a\r\nb", "a\r\nb"},      {"\r\r\n", "\\15\r\n"},
      {"\x1B[A", "\\33[A"},   {"\x7F", "\\177"},         {std::string("\0", 1), "\\0"},
      {"\x01", "\\1"},        {"\xC1\x8D\x0A", "A\r\n"},  // bit 7 cleared first
  };
  for (const Case& c : cases) {
    std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(render_key_text(in), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace tolvar
