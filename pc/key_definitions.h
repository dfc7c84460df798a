// Key redefinition: a key of the PC keyboard (scan code with Shift, Ctrl,
// Alt) can be given a string that CONNECT sends in place of the key. The
// table has fixed room: 200 keys and a 400-byte text area into which
// definitions are only ever appended.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvar {

class KeyDefinitions {
 public:
  static constexpr int kMaxKeys = 200;
  static constexpr int kTextSize = 400;
  static constexpr uint16_t kBackspace = 14;

  enum class Result {
    kDefined,
    kNoRoom,     // the text area cannot take it: nothing changed
    kTableFull,  // 200 other keys are defined already: not added
  };

  // Stores a definition, translating backslash escapes: \ and one to three
  // octal digits is that byte (modulo 256); \ before anything else, or at
  // the end, is a NUL and the character after it stays as it is.
  Result define_key(uint16_t code, std::string_view text);
  // The bytes a key sends, or nothing when it has no definition.
  std::optional<std::span<const uint8_t>> look_up(uint16_t code) const;

  int key_count() const { return count_; }
  std::span<const uint16_t> key_codes() const {
    return {codes_.data(), static_cast<size_t>(count_)};
  }
  // Bytes of the text area in use.
  int text_used() const { return free_; }

 private:
  std::array<uint16_t, kMaxKeys> codes_{};
  std::array<uint16_t, kMaxKeys> refs_{};  // where each key's definition begins
  std::array<uint8_t, kTextSize> text_{};  // length byte, then the bytes
  int count_ = 0;
  int free_ = 0;
};

// The escape translation of define_key, into `out`; the number of bytes.
size_t translate_key_text(std::string_view text, std::span<uint8_t> out);
// SHOW KEY's rendering of bytes: bit 7 cleared, CR LF as a line break,
// other control characters and DEL as a backslash and octal digits.
std::string render_key_text(std::span<const uint8_t> bytes);

}  // namespace tolvar
