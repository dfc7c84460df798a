#include "protocol/encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "protocol/encoding_vectors.h"

#if defined(TOLVAR_SSE2)
#include <emmintrin.h>
#endif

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
[[maybe_unused]] constexpr uint64_t kHigh = 0x8080808080808080;  // in the stretch without SSE2

// Byte k of the word is the k-th byte in memory, whatever the machine's
// byte order, so that shifts move along the text.
uint64_t load8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

void store8(uint8_t* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

// The bytes of `w` that are 0 (exactly those, unlike the quick test that
// only says whether there is one).
constexpr uint64_t zero_bytes(uint64_t w) {
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

constexpr uint64_t bytes_equal_to(uint64_t w, uint8_t c) {
  return zero_bytes(w ^ (kOnes * c));
}

// How many bytes of the word come before the first one marked in `mask`;
// 8 when none is marked.
size_t leading_unmarked(uint64_t mask) {
  return static_cast<size_t>(std::countr_zero(mask)) / 8;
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

bool source_has_byte(ByteSource& source, std::span<const uint8_t>& block, size_t& position,
                     bool& ended) {
  while (position >= block.size()) {
    if (ended) return false;
    block = source.next_block();
    position = 0;
    if (block.empty()) {
      ended = true;
      return false;
    }
  }
  return true;
}

bool Encoder::have_byte() {
  return source_has_byte(*source_, block_, position_, ended_);
}

void Encoder::make_codes(const Prefixes& prefixes) {
  for (size_t b = 0; b < codes_.size(); ++b) {
    uint8_t chars[4] = {};
    const uint64_t n = encode_byte(static_cast<uint8_t>(b), prefixes, chars);
    uint32_t word;
    std::memcpy(&word, chars, sizeof word);
    codes_[b] = word | n << 32;
  }
  coded_ = prefixes;
  have_codes_ = true;
}

namespace {

// A byte's code from the table: its characters, stored as four bytes, and
// their count.
inline size_t put_code(uint64_t code, uint8_t* out) {
  const uint32_t chars = static_cast<uint32_t>(code);
  std::memcpy(out, &chars, sizeof chars);
  return static_cast<size_t>(code >> 32);
}

// How many of the first `avail` characters at `p` (at most kStretch) stand
// for themselves: printable ASCII that is no prefix in use, where no run of
// three starts. Reads kStretch + 2 characters and stores the first kStretch
// at `out`.
#if defined(TOLVAR_SSE2)
inline size_t plain_stretch(const uint8_t* p, size_t avail, uint8_t control, uint8_t eighth_bit,
                            uint8_t repeat, uint8_t* out) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
  // Below space or from DEL up (signed, bytes with bit 7 are negative).
  __m128i special =
      _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(32)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(control))));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(eighth_bit))));
  if (repeat != 0) {
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(repeat))));
    special =
        _mm_or_si128(special, _mm_and_si128(_mm_cmpeq_epi8(x, next), _mm_cmpeq_epi8(x, after)));
  }
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special)) | 0x10000u;
  return std::min(static_cast<size_t>(__builtin_ctz(mask)), avail);
}
constexpr size_t kStretch = 16;
#else
inline size_t plain_stretch(const uint8_t* p, size_t avail, uint8_t control, uint8_t eighth_bit,
                            uint8_t repeat, uint8_t* out) {
  const uint64_t w = load8(p);
  store8(out, w);
  uint64_t special = (w & kHigh) | (~((w & kLow7) + 0x6060606060606060) & kHigh) |
                     bytes_equal_to(w, 0x7F) | bytes_equal_to(w, control) |
                     bytes_equal_to(w, eighth_bit);
  if (repeat != 0)
    special |=
        bytes_equal_to(w, repeat) | (zero_bytes(w ^ load8(p + 1)) & zero_bytes(w ^ load8(p + 2)));
  return std::min(leading_unmarked(special), avail);
}
constexpr size_t kStretch = 8;
#endif

}  // namespace

Encoder::Result Encoder::encode_data(const Prefixes& prefixes, int limit,
                                     std::span<uint8_t> field) {
  if (!have_codes_ || !same_prefixes(prefixes, coded_)) make_codes(prefixes);
  // The longest element: repeat prefix, count, and a byte's three characters
  // (a pair goes as two codes of three). Where this much room is left in the
  // field, each code is stored as its four bytes, the spare one overwritten
  // by what follows or left beyond the field's length.
  constexpr size_t kSlack = 8;

  Result r;
  // All in locals: the field's bytes may alias anything, so members would
  // be read again after every character stored.
  uint8_t* const out = field.data();
  const size_t capacity = field.size();
  const uint64_t* const codes = codes_.data();
  const uint8_t control = prefixes.control;
  const uint8_t eighth_bit = prefixes.eighth_bit != 0 ? prefixes.eighth_bit : control;
  const uint8_t repeat = prefixes.repeat;
  const bool text_like = text_like_;
  size_t length = 0;
  // Each element takes one from the room before it is encoded, and each
  // character it writes beyond the first one more; the element begun is
  // finished, so the room may end below 0.
  int room = limit;
  bool full = false;
  size_t taken = 0;  // bytes of the source encoded in this call
  while (room > 0 && !full) {
    if (position_ >= block_.size() && !have_byte()) {
      r.end_of_data = length == 0;
      break;
    }
    const uint8_t* const block = block_.data();
    const size_t size = block_.size();
    size_t pos = position_;
    while (room > 0 && pos < size) {
      if (text_like) {
        // A stretch of characters that stand for themselves goes over
        // several at a time, each costing one place of room; each step's
        // characters are stored as they are looked at, and count where they
        // pass. The last few of a block are looked at in a copy, as the
        // loads reach beyond.
        size_t k = 0;
        if (capacity - length >= kStretch) {
          const size_t most = static_cast<size_t>(room);
          for (;;) {
            const size_t left = size - pos - k;
            if (left < kStretch + 2) {
              // Filled up with a character unlike the block's last, so that
              // no run seems to go on past the block's end. The block's last
              // kStretch + 2 are copied where there are as many (a copy of
              // fixed size costs less), the rest only.
              uint8_t copy[2 * (kStretch + 2)];
              std::memset(copy, static_cast<uint8_t>(~block[size - 1]), sizeof copy);
              const uint8_t* from = copy;
              if (size >= kStretch + 2) {
                std::memcpy(copy, block + size - (kStretch + 2), kStretch + 2);
                from = copy + (kStretch + 2 - left);
              } else {
                std::memcpy(copy, block + pos + k, left);
              }
              k += plain_stretch(from, left, control, eighth_bit, repeat, out + length + k);
              break;
            }
            const size_t step = plain_stretch(block + pos + k, kStretch, control, eighth_bit,
                                              repeat, out + length + k);
            k += step;
            if (step < kStretch || k >= most || capacity - length - k < kStretch) break;
          }
          k = std::min(k, static_cast<size_t>(room));
          // A pair is one element, which goes in whole even on the last
          // place of room: the stretch ends before a pair that it would split.
          if (repeat != 0 && k > 0 && pos + k < size && block[pos + k - 1] == block[pos + k]) --k;
          length += k;
          pos += k;
          room -= static_cast<int>(k);
        }
        // The bytes that stopped it (a line end, say) through the table,
        // while they are written as more than themselves and are no pair.
        const size_t at = pos;
        while (room > 0 && capacity - length >= kSlack && size - pos >= 2) {
          const uint8_t byte = block[pos];
          const uint64_t code = codes[byte];
          if ((code >> 32) == 1 || (repeat != 0 && block[pos + 1] == byte)) break;
          const size_t n = put_code(code, out + length);
          length += n;
          room -= static_cast<int>(n);
          ++pos;
        }
        if (room <= 0 || pos >= size) break;
        if (pos != at || k > 0) continue;
      } else {
        // Eight bytes at once where they cannot reach the end of the room
        // (each writes at most three characters), of the field (a code is
        // stored as four bytes) or of the block, and none is the first of
        // a pair.
        while (room >= 1 + 3 * 7 && capacity - length >= 3 * 8 + 1 && size - pos >= 9) {
          const uint64_t w = load8(block + pos);
          if (repeat != 0 && zero_bytes(w ^ load8(block + pos + 1)) != 0) break;
          const size_t before = length;
          for (size_t k = 0; k < 8; ++k) length += put_code(codes[block[pos + k]], out + length);
          pos += 8;
          room -= static_cast<int>(length - before);
        }
        // Then byte by byte with those checks, up to a pair.
        while (room > 0 && capacity - length >= kSlack && size - pos >= 2) {
          const uint8_t byte = block[pos];
          if (repeat != 0 && block[pos + 1] == byte) break;
          const size_t n = put_code(codes[byte], out + length);
          length += n;
          room -= static_cast<int>(n);
          ++pos;
        }
        if (room <= 0 || pos >= size) break;
      }
      // One element with every check: a pair or a run, or a byte near the
      // end of the room, the field or the block.
      const uint8_t byte = block[pos];
      size_t run = 1;
      if (repeat != 0 && pos + 1 < size && block[pos + 1] == byte) {
        const size_t most = std::min(size - pos, kMaxRun);
        run = 2;
        while (run < most && block[pos + run] == byte) ++run;
      }
      // The whole element first, so that near the end of the field it goes
      // in complete or not at all.
      uint8_t element[kSlack + sizeof(uint32_t)];
      size_t n = 0;
      if (run >= 3) {
        element[n++] = repeat;
        element[n++] = to_number_char(static_cast<int>(run));
        n += put_code(codes[byte], element + n);
      } else {
        // A pair costs no more as two single bytes than as a count.
        for (size_t k = 0; k < run; ++k) n += put_code(codes[byte], element + n);
      }
      if (length + n > capacity) {
        full = true;
        break;
      }
      if (capacity - length >= kSlack)
        std::memcpy(out + length, element, kSlack);
      else
        std::memcpy(out + length, element, n);
      length += n;
      pos += run;
      room -= static_cast<int>(n);
    }
    taken += pos - position_;
    position_ = pos;
  }
  // Mostly characters that stand for themselves (text): the next field
  // looks for stretches of them.
  text_like_ = length <= taken + taken / 8;
  r.length = length;
  return r;
}

bool decode_data(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink) {
  if (decode_ways::wide_vectors_usable(prefixes))
    return decode_ways::by_wide_vectors(field, prefixes, sink);
  if (decode_ways::vectors_usable(prefixes)) return decode_ways::by_vectors(field, prefixes, sink);
  return decode_ways::by_words(field, prefixes, sink);
}

bool decode_ways::by_words(std::span<const uint8_t> field, const Prefixes& prefixes,
                           ByteSink& sink) {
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
  // A prefix not in use is a value no character has.
  const uint8_t control = prefixes.control;
  const unsigned eighth_bit = prefixes.eighth_bit != 0 ? prefixes.eighth_bit : 0x100u;
  const unsigned repeat = prefixes.repeat != 0 ? prefixes.repeat : 0x100u;
  auto flush = [&]() -> bool {
    if (count_held <= kHeld - kMaxCount) return true;
    bool ok = sink.put_all({held, count_held});
    count_held = 0;
    return ok;
  };

  // Eight characters in hand at a time: the plain ones up to the first
  // prefix are taken at once; an element that starts with a prefix (at most
  // five characters) is decoded from the word without branches.
  while (end - i >= 8) {
    uint64_t w = load8(f + i);
    const unsigned first = static_cast<unsigned>(w & 0xFF);
    if (first != control && first != eighth_bit && first != repeat) {
      uint64_t prefix_at = bytes_equal_to(w, control);
      if (prefixes.eighth_bit != 0) prefix_at |= bytes_equal_to(w, prefixes.eighth_bit);
      if (prefixes.repeat != 0) prefix_at |= bytes_equal_to(w, prefixes.repeat);
      const size_t k = leading_unmarked(prefix_at);
      store8(held + count_held, w);
      count_held += k;
      i += k;
      if (!flush()) return false;
      continue;
    }
    size_t count = 1;
    if (first == repeat) {
      count = static_cast<size_t>(std::max(static_cast<int>((w >> 8) & 0xFF) - 32, 1));
      w >>= 16;
      i += 2;
    }
    const unsigned high = static_cast<unsigned>(w & 0xFF) == eighth_bit;
    w >>= 8 * high;
    const unsigned quoted = static_cast<unsigned>(w & 0xFF) == control;
    w >>= 8 * quoted;
    const unsigned c = static_cast<unsigned>(w & 0xFF);
    i += 1 + high + quoted;
    const unsigned low = c & 0x7F;
    const unsigned literal = (low == control) | (low == eighth_bit) | (low == repeat);
    const unsigned toggle = quoted & ~literal;
    const uint8_t byte = static_cast<uint8_t>((c ^ (toggle << 6)) | (high << 7));
    if (count == 1) {
      held[count_held++] = byte;
    } else {
      std::memset(held + count_held, byte, count);
      count_held += count;
    }
    if (!flush()) return false;
  }

  // The last characters of the field, one at a time, where a prefix may
  // have nothing after it.
  while (i < end) {
    size_t count = 1;
    uint8_t c = f[i++];
    if ((kind[c] & kRepeat) != 0) {
      if (i >= end) break;
      count = static_cast<size_t>(std::max(from_number_char(f[i++]), 1));
      if (i >= end) break;
      c = f[i++];
    }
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
    std::memset(held + count_held, c | high, count);
    count_held += count;
    if (!flush()) return false;
  }
  return count_held == 0 || sink.put_all({held, count_held});
}

int data_limit(const ExchangeParams& settings, int check_in_use, bool with_repeat) {
  int limit = settings.send.packet_length - 6 - check_in_use;
  if (eighth_bit_active(settings)) limit -= 1;
  if (with_repeat && repeat_in_force(settings)) limit -= 2;
  return limit;
}

}  // namespace tolvar
