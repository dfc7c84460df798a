// Input bytes to keys: scripts byte by byte, terminals with their escape sequences.
#include "printer_setup/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quentaro {
namespace {

// Bytes arriving in bursts: the bytes of one burst follow each other at once, the next burst only
// after a pause, which read_follow() does not wait for.
class Bursts : public ByteSource {
 public:
  // Empty bursts are allowed; read() steps over them.
  explicit Bursts(std::vector<std::string> bursts) : bursts_(std::move(bursts)) {}
  // Moves on to the next burst, as a wait for input would. It loops rather than testing once so
  // that empty bursts are passed over, and after the last burst it keeps returning nullopt.
  std::optional<std::uint8_t> read() override {
    while (burst_ < bursts_.size() && pos_ == bursts_[burst_].size()) {
      ++burst_;
      pos_ = 0;
    }
    return take();
  }
  std::optional<std::uint8_t> read_follow() override { return take(); }

 private:
  // Shared by both reads and never changes burst, which is how read_follow() reports a pause. The
  // test for the last burst has to come first, since bursts_[burst_] does not exist after it.
  std::optional<std::uint8_t> take() {
    if (burst_ == bursts_.size() || pos_ == bursts_[burst_].size()) return std::nullopt;
    return static_cast<std::uint8_t>(bursts_[burst_][pos_++]);
  }
  std::vector<std::string> bursts_;
  std::size_t burst_ = 0;
  std::size_t pos_ = 0;
};

Key ch(std::uint8_t c) {
  return Key{c, false};
}
Key fkey(std::uint8_t scan) {
  return Key{scan, true};
}

// Reads once more after the end, because a caller may ask again and must get the same answer.
std::vector<Key> all_keys(KeyInput& in) {
  std::vector<Key> keys;
  while (std::optional<Key> k = in.read_key()) keys.push_back(*k);
  EXPECT_FALSE(in.read_key().has_value()) << "the end of input does not stay";
  return keys;
}

TEST(ScriptKeysTest, BytesAreKeysNewlineIsEnterAndNulStartsAKeyWithoutCharacter) {
  // The lengths are given because the texts hold NULs. NUL and ';' make the key with scan code
  // 3Bh, NUL and 'P' make 50h, and a NUL with nothing after it stays the character 0.
  Bursts in({std::string("a\n\r\x1b", 4), std::string("\0;\0P", 4), std::string("\0", 1)});
  ScriptKeys keys(in);
  EXPECT_EQ(all_keys(keys), (std::vector<Key>{ch('a'), ch(0x0D), ch(0x0D), ch(0x1B), fkey(0x3B),
                                              fkey(0x50), ch(0)}));
}

TEST(TerminalKeysTest, EscapeSequencesBecomeKeysWithoutCharacter) {
  struct Case {
    const char* name;
    std::vector<std::string> bursts;
    std::vector<Key> keys;
  };
  // The split into bursts decides the result: Esc [ A in one burst is Up, but with a pause before
  // the A it is three keys. Once a parameter has been read, a pause or a new Esc gives up the
  // sequence as fkey(0), and that Esc starts the next one.
  const Case cases[] = {
      {"Up", {"\x1b[A"}, {fkey(0x48)}},
      {"Down then B", {"\x1b[B", "B"}, {fkey(0x50), ch('B')}},
      {"F1 as SS3", {"\x1bOP"}, {fkey(0x3B)}},
      {"F5", {"\x1b[15~"}, {fkey(0x3F)}},
      {"F12", {"\x1b[24~"}, {fkey(0x86)}},
      {"Page Down", {"\x1b[6~"}, {fkey(0x51)}},
      {"Ctrl-Up drops the modifier", {"\x1b[1;5A"}, {fkey(0x48)}},
      {"Ctrl-Delete", {"\x1b[3;5~"}, {fkey(0x53)}},
      {"Linux console F2", {"\x1b[[B"}, {fkey(0x3C)}},
      {"Shift-Tab", {"\x1b[Z"}, {fkey(0x0F)}},
      {"unknown sequence", {"\x1b[99~", "y"}, {fkey(0), ch('y')}},
      {"lone Esc, then a key", {"\x1b", "A"}, {ch(0x1B), ch('A')}},
      {"Alt-x is Esc and x", {"\x1bx"}, {ch(0x1B), ch('x')}},
      {"Esc [ typed apart", {"\x1b[", "A"}, {ch(0x1B), ch('['), ch('A')}},
      {"Esc O typed apart", {"\x1bO", "y"}, {ch(0x1B), ch('O'), ch('y')}},
      {"sequence cut short", {"\x1b[1", "A"}, {fkey(0), ch('A')}},
      {"sequence cut by the next key", {"\x1b[1\x1b[B"}, {fkey(0), fkey(0x50)}},
      {"Ctrl-@", {std::string(1, '\0')}, {fkey(0x03)}},
      {"Enter and text", {"\r5"}, {ch(0x0D), ch('5')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bursts in(c.bursts);
    TerminalKeys keys(in);
    EXPECT_EQ(all_keys(keys), c.keys);
  }
}

TEST(TerminalKeysTest, OverlongSequenceIsCutAtItsBound) {
  // The bound makes the first part a single unknown key and lets the rest through as characters,
  // so the A comes out last. Fewer than 200 keys shows that part of the digits was swallowed.
  Bursts in({"\x1b[" + std::string(200, '1') + "A"});
  TerminalKeys keys(in);
  std::vector<Key> got = all_keys(keys);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), fkey(0));
  EXPECT_EQ(got.back(), ch('A'));
  EXPECT_LT(got.size(), 200u);
}

}  // namespace
}  // namespace quentaro
