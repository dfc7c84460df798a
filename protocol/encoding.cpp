#include "protocol/encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "protocol/packet.h"

namespace tolvar {

namespace {

// A repeat count is one number character.
constexpr size_t kMaxRun = 94;
// The most copies a received count character can ask for (the largest
// byte less the number offset); counts below 1 give one copy.
constexpr size_t kMaxCount = 255 - 32;

// One byte as the eighth-bit and control prefixing write it: eighth-bit
// prefix, control prefix, the character. The count of characters written.
size_t encode_byte(uint8_t byte, const Prefixes& p, uint8_t* out) {
  size_t n = 0;
  if (p.eighth_bit != 0 && (byte & 0x80)) {
    out[n++] = p.eighth_bit;
    byte &= 0x7F;
  }
  uint8_t c = byte & 0x7F;
  uint8_t h = byte & 0x80;
  if (c < 32 || c == 127) {
    out[n++] = p.control;
    out[n++] = static_cast<uint8_t>(control_toggle(c) | h);
  } else if (c == p.control || (p.eighth_bit != 0 && c == p.eighth_bit) ||
             (p.repeat != 0 && c == p.repeat)) {
    out[n++] = p.control;
    out[n++] = static_cast<uint8_t>(c | h);
  } else {
    out[n++] = static_cast<uint8_t>(c | h);
  }
  return n;
}

// Eight characters at a time: a word of eight bytes, and masks with bit 7
// set in each byte that has the property asked for.
constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t kHigh = 0x8080808080808080;

uint64_t load8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The bytes of `w` that are 0 (exactly those, unlike the quick test that
// only says whether there is one).
constexpr uint64_t zero_bytes(uint64_t w) {
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

constexpr uint64_t bytes_equal_to(uint64_t w, uint8_t c) {
  return zero_bytes(w ^ (kOnes * c));
}

// How many bytes of the word come before the first one marked in `mask`,
// in the order they stand in memory; 8 when none is marked.
size_t leading_unmarked(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<size_t>(std::countr_zero(mask)) / 8;
  else
    return static_cast<size_t>(std::countl_zero(mask)) / 8;
}

bool same_prefixes(const Prefixes& a, const Prefixes& b) {
  return a.control == b.control && a.eighth_bit == b.eighth_bit && a.repeat == b.repeat;
}

}  // namespace

bool AreaSink::put_all(std::span<const uint8_t> bytes) {
  size_t n = std::min(bytes.size(), area_.size() - length_);
  std::memcpy(area_.data() + length_, bytes.data(), n);
  length_ += n;
  return true;
}

bool RecordSink::put(uint8_t byte) {
  record_[count_++] = byte;
  if (count_ < record_.size()) return true;
  count_ = 0;
  return write_record(std::span<const uint8_t, kRecordSize>(record_));
}

bool RecordSink::put_all(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), record_.size() - count_);
    std::memcpy(record_.data() + count_, bytes.data(), n);
    count_ += n;
    bytes = bytes.subspan(n);
    if (count_ < record_.size()) break;
    count_ = 0;
    if (!write_record(std::span<const uint8_t, kRecordSize>(record_))) return false;
  }
  return true;
}

bool Encoder::have_byte() {
  while (position_ >= block_.size()) {
    if (ended_) return false;
    block_ = source_->next_block();
    position_ = 0;
    if (block_.empty()) {
      ended_ = true;
      return false;
    }
  }
  return true;
}

void Encoder::make_codes(const Prefixes& prefixes) {
  for (size_t b = 0; b < codes_.size(); ++b) {
    Code& code = codes_[b];
    code.chars = {};
    code.length =
        static_cast<uint8_t>(encode_byte(static_cast<uint8_t>(b), prefixes, code.chars.data()));
  }
  coded_ = prefixes;
  have_codes_ = true;
}

Encoder::Result Encoder::encode_data(const Prefixes& prefixes, int limit,
                                     std::span<uint8_t> field) {
  if (!have_codes_ || !same_prefixes(prefixes, coded_)) make_codes(prefixes);
  static_assert(sizeof(Code) == 4);
  // The longest element: repeat prefix, count, and a byte's three characters
  // (a pair goes as two codes of three). Where this much room is left in the
  // field, each code is stored as its four bytes, the spare one overwritten
  // by what follows or left beyond the field's length.
  constexpr size_t kSlack = 8;

  Result r;
  uint8_t* const out = field.data();
  const size_t capacity = field.size();
  const Code* const codes = codes_.data();
  const uint8_t repeat = prefixes.repeat;
  size_t length = 0;
  // Each byte takes one from the room before it is encoded, and each
  // character it writes beyond the byte itself one more; the byte begun is
  // finished, so the room may end below 0.
  int room = limit;
  bool full = false;
  while (room > 0 && !full) {
    if (position_ >= block_.size() && !have_byte()) {
      r.end_of_data = length == 0;
      break;
    }
    // The block in locals: the field's bytes may alias anything, so members
    // would be read again after every character stored.
    const uint8_t* const block = block_.data();
    const size_t size = block_.size();
    size_t pos = position_;
    while (room > 0 && pos < size) {
      const uint8_t byte = block[pos];
      // A stretch of characters that stand for themselves goes over eight
      // at a time: printable ASCII that is no prefix, where no run of three
      // starts (a pair is written as two single bytes anyway).
      if (codes[byte].length == 1 && size - pos >= 10 && capacity - length >= kSlack) {
        const uint64_t w = load8(block + pos);
        const uint64_t low = w & kLow7;
        uint64_t special = (w & kHigh) | (~(low + 0x6060606060606060) & kHigh) |
                           bytes_equal_to(w, 0x7F) | bytes_equal_to(w, prefixes.control);
        if (prefixes.eighth_bit != 0) special |= bytes_equal_to(w, prefixes.eighth_bit);
        if (repeat != 0) {
          special |= bytes_equal_to(w, repeat);
          special |=
              zero_bytes(w ^ load8(block + pos + 1)) & zero_bytes(w ^ load8(block + pos + 2));
        }
        size_t k = std::min(leading_unmarked(special), static_cast<size_t>(room));
        // A pair is one element, which goes in whole even on the last place
        // of room: the stretch ends before a pair that it would split.
        if (repeat != 0 && k > 0 && block[pos + k - 1] == block[pos + k]) --k;
        if (k > 0) {
          std::memcpy(out + length, &w, sizeof w);
          length += k;
          pos += k;
          room -= static_cast<int>(k);
          continue;
        }
      }
      size_t run = 1;
      if (repeat != 0 && pos + 1 < size && block[pos + 1] == byte) {
        const size_t most = std::min(size - pos, kMaxRun);
        run = 2;
        while (run < most && block[pos + run] == byte) ++run;
      }
      const Code code = codes[byte];
      size_t n;
      if (capacity - length >= kSlack) {
        uint8_t* at = out + length;
        if (run >= 3) {
          at[0] = repeat;
          at[1] = to_number_char(static_cast<int>(run));
          std::memcpy(at + 2, &code, sizeof code);
          n = 2 + code.length;
        } else {
          // A pair costs no more as two single bytes than as a count.
          std::memcpy(at, &code, sizeof code);
          n = code.length;
          if (run == 2) {
            std::memcpy(at + n, &code, sizeof code);
            n += code.length;
          }
        }
      } else {
        // Near the end of the field: the whole element first, so that it
        // goes in complete or not at all.
        uint8_t element[kSlack + sizeof code];
        n = 0;
        if (run >= 3) {
          element[n++] = repeat;
          element[n++] = to_number_char(static_cast<int>(run));
          std::memcpy(element + n, &code, sizeof code);
          n += code.length;
        } else {
          for (size_t k = 0; k < run; ++k) {
            std::memcpy(element + n, &code, sizeof code);
            n += code.length;
          }
        }
        if (length + n > capacity) {
          full = true;
          break;
        }
        std::memcpy(out + length, element, n);
      }
      length += n;
      pos += run;
      room -= static_cast<int>(n);
    }
    position_ = pos;
  }
  r.length = length;
  return r;
}

bool decode_data(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink) {
  // Decoded bytes gather here and go to the sink a run at a time; there is
  // always room for one more element's copies.
  constexpr size_t kHeld = 512;
  static_assert(kHeld > 2 * kMaxCount);
  uint8_t held[kHeld + 8];  // and room for a word stored whole
  size_t count_held = 0;

  // What each character is: a prefix in use, and after the control prefix,
  // a character taken as it is rather than toggled.
  enum : uint8_t { kPlain = 0, kEighthBit = 1, kControl = 2, kRepeat = 4, kLiteral = 8 };
  uint8_t kind[256];
  std::memset(kind, kPlain, sizeof kind);
  kind[prefixes.control] |= kControl | kLiteral;
  if (prefixes.eighth_bit != 0) kind[prefixes.eighth_bit] |= kEighthBit | kLiteral;
  if (prefixes.repeat != 0) kind[prefixes.repeat] |= kRepeat | kLiteral;

  const uint8_t* const f = field.data();
  size_t i = 0;
  const size_t end = field.size();
  const uint8_t eighth_bit = prefixes.eighth_bit != 0 ? prefixes.eighth_bit : prefixes.control;
  const uint8_t repeat = prefixes.repeat != 0 ? prefixes.repeat : prefixes.control;
  while (i < end) {
    if (kind[f[i]] == kPlain) {
      // Plain characters stand for themselves: up to eight at a time, as
      // far as the next prefix.
      if (end - i >= 8) {
        const uint64_t w = load8(f + i);
        const size_t k =
            leading_unmarked(bytes_equal_to(w, prefixes.control) | bytes_equal_to(w, eighth_bit) |
                             bytes_equal_to(w, repeat));
        std::memcpy(held + count_held, &w, sizeof w);
        count_held += k;
        i += k;
      } else {
        held[count_held++] = f[i++];
      }
      if (count_held > kHeld - kMaxCount) {
        if (!sink.put_all({held, count_held})) return false;
        count_held = 0;
      }
      continue;
    }
    size_t count = 1;
    if ((kind[f[i]] & kRepeat) != 0) {
      if (i + 1 >= end) break;
      count = static_cast<size_t>(std::max(from_number_char(f[i + 1]), 1));
      i += 2;
      if (i >= end) break;
    }
    uint8_t c;
    if (i + 3 <= end) {
      // Without branches: an eighth-bit prefix, then a control prefix, then
      // the character, each prefix present or not.
      const unsigned high = kind[f[i]] & kEighthBit;
      i += high;
      const unsigned control = (kind[f[i]] & kControl) >> 1;
      i += control;
      c = f[i++];
      const unsigned toggle = control & ~(kind[c & 0x7F] >> 3);
      c = static_cast<uint8_t>((c ^ (toggle << 6)) | (high << 7));
    } else {
      // The last characters of the field, where a prefix may have nothing
      // after it.
      c = f[i++];
      uint8_t high = 0;
      if ((kind[c] & kEighthBit) != 0) {
        if (i >= end) break;
        high = 0x80;
        c = f[i++];
      }
      if ((kind[c] & kControl) != 0) {
        if (i >= end) break;
        c = f[i++];
        if ((kind[c & 0x7F] & kLiteral) == 0) c = static_cast<uint8_t>(c ^ 0x40);
      }
      c |= high;
    }
    if (count == 1) {
      held[count_held++] = c;
    } else {
      std::memset(held + count_held, c, count);
      count_held += count;
    }
    if (count_held > kHeld - kMaxCount) {
      if (!sink.put_all({held, count_held})) return false;
      count_held = 0;
    }
  }
  return count_held == 0 || sink.put_all({held, count_held});
}

int data_limit(const Settings& settings, int check_in_use, bool with_repeat) {
  int limit = settings.send.packet_length - 6 - check_in_use;
  if (eighth_bit_active(settings)) limit -= 1;
  if (with_repeat && repeat_in_force(settings)) limit -= 2;
  return limit;
}

}  // namespace tolvar
