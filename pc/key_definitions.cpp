#include "pc/key_definitions.h"

#include <algorithm>
#include <vector>

namespace tolvar {

namespace {

bool is_octal(char c) {
  return c >= '0' && c <= '7';
}

}  // namespace

size_t translate_key_text(std::string_view text, std::span<uint8_t> out) {
  size_t n = 0;
  size_t i = 0;
  while (i < text.size() && n < out.size()) {
    char c = text[i++];
    if (c != '\\') {
      out[n++] = static_cast<uint8_t>(c);
      continue;
    }
    unsigned value = 0;
    int digits = 0;
    while (digits < 3 && i < text.size() && is_octal(text[i])) {
      value = value * 8 + static_cast<unsigned>(text[i++] - '0');
      ++digits;
    }
    out[n++] = static_cast<uint8_t>(value & 0xFF);  // no digits: a NUL
  }
  return n;
}

KeyDefinitions::Result KeyDefinitions::define_key(uint16_t code, std::string_view text) {
  // One byte more than a length byte can count shows a text too long.
  std::array<uint8_t, 256> bytes;
  size_t n = translate_key_text(text, bytes);
  if (n > 255 || free_ + static_cast<int>(n) + 1 > kTextSize) return Result::kNoRoom;

  int index = -1;
  for (int i = 0; i < count_; ++i)
    if (codes_[i] == code) index = i;
  // The 201st key is not added; its text is not written either.
  if (index < 0 && count_ == kMaxKeys) return Result::kTableFull;

  uint16_t ref = static_cast<uint16_t>(free_);
  text_[free_++] = static_cast<uint8_t>(n);
  std::copy_n(bytes.begin(), n, text_.begin() + free_);
  free_ += static_cast<int>(n);
  if (index < 0) {
    index = count_++;
    codes_[index] = code;
  }
  refs_[index] = ref;
  return Result::kDefined;
}

std::optional<std::span<const uint8_t>> KeyDefinitions::look_up(uint16_t code) const {
  for (int i = 0; i < count_; ++i) {
    if (codes_[i] != code) continue;
    uint16_t ref = refs_[i];
    return std::span<const uint8_t>(text_.data() + ref + 1, text_[ref]);
  }
  return std::nullopt;
}

std::string render_key_text(std::span<const uint8_t> bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = bytes[i] & 0x7F;
    if (b == '\r' && i + 1 < bytes.size() && (bytes[i + 1] & 0x7F) == '\n') {
      out += "\r\n";
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      out += '\\';
      char digits[3];
      int k = 0;
      do {
        digits[k++] = static_cast<char>('0' + (b & 7));
        b >>= 3;
      } while (b != 0);
      while (k > 0) out += digits[--k];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace tolvar
