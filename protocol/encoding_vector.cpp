// The decoder 32 characters at a time, in two 16-byte registers or (where
// the processor has the wider ones) in one. For a block of the field it finds,
// with vector compares, where the control and eighth-bit prefixes stand
// and which of those are prefixes at all (a prefix character after a
// control prefix is a character); from those bit masks it knows every
// element's last character and its byte without going element by element,
// and packs the bytes together with a byte shuffle. A repeat prefix makes
// what follows it a count, so the block is decoded up to the first one and
// that element on its own.
#include <algorithm>
#include <array>
#include <cstring>

#include "protocol/encoding.h"
#include "protocol/encoding_vectors.h"

#if defined(TOLVAR_X86_64)
#include <immintrin.h>
#endif

namespace tolvar::decode_ways {

#if defined(TOLVAR_X86_64)

namespace {

constexpr size_t kBlock = 32;
// The most copies a count character can ask for.
constexpr size_t kMaxCount = 255 - 32;
// Bytes gather here and go to the sink when this many are held; there is
// room beyond for a block's bytes, a repeat's copies and a shuffle's spare.
constexpr size_t kFlushAt = 256;
constexpr size_t kHeldRoom = kFlushAt + kMaxCount + kBlock + 16;

constexpr uint32_t kEven = 0x55555555;

// Of each run of marked characters, the first, third, fifth and so on: in
// a run of prefixes each prefix makes the next one a character, so the
// prefixes are every other one from the run's first.
constexpr uint32_t every_other_from_first(uint32_t marked) {
  const uint32_t starts = marked & ~(marked << 1);
  // Adding at a run's first bit clears the run, carrying out beyond it:
  // what is cleared this way are the runs that start at an even place.
  const uint32_t even_runs = marked & ~(marked + (starts & kEven));
  return (even_runs & kEven) | (marked & ~even_runs & ~kEven);
}

// For each 8 bits of a mask, the places of its set bits packed low: the
// byte shuffle that brings the marked bytes of 8 together.
constexpr std::array<uint64_t, 256> make_packing() {
  std::array<uint64_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned b = 0; b < 8; ++b)
      if ((m >> b) & 1) t[m] |= uint64_t{b} << (8 * n++);
  }
  return t;
}
constexpr std::array<uint64_t, 256> kPacking = make_packing();

// Shuffles that move the last 32 characters of a field down by s places,
// read from offset s: kFromFirst takes the places still in the first 16,
// kFromSecond those that come from the second; 0x80 gives a zero byte.
// kBeyond marks the places past the field's end.
constexpr std::array<uint8_t, 64> make_shift(int low, int high, int base) {
  std::array<uint8_t, 64> t{};
  for (int m = 0; m < 64; ++m)
    t[static_cast<size_t>(m)] = m >= low && m < high ? static_cast<uint8_t>(m - base) : 0x80;
  return t;
}
constexpr std::array<uint8_t, 64> kFromFirst = make_shift(0, 16, 0);
constexpr std::array<uint8_t, 64> kFromSecond = make_shift(16, 32, 16);
constexpr std::array<uint8_t, 64> make_beyond() {
  std::array<uint8_t, 64> t{};
  for (size_t m = 32; m < 64; ++m) t[m] = 0xFF;
  return t;
}
constexpr std::array<uint8_t, 64> kBeyond = make_beyond();

#define TOLVAR_VECTOR __attribute__((target("ssse3,popcnt")))

TOLVAR_VECTOR inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TOLVAR_VECTOR inline uint32_t marks(__m128i low, __m128i high) {
  return static_cast<uint32_t>(_mm_movemask_epi8(low)) |
         static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16;
}

// 16 bits of a mask as 16 bytes, 0xFF where the bit is set.
TOLVAR_VECTOR inline __m128i bytes_of(uint32_t bits) {
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), spread);
  return _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
}

// The bytes of `v` marked in the 8 bits of `bits` from `first` (0 or 8),
// stored together at `out` (8 bytes are written); their count.
TOLVAR_VECTOR inline size_t pack8(__m128i v, unsigned bits, int first, uint8_t* out) {
  __m128i index = _mm_cvtsi64_si128(static_cast<long long>(kPacking[bits]));
  if (first != 0) index = _mm_add_epi8(index, _mm_set1_epi8(static_cast<char>(first)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, index));
  return static_cast<size_t>(_mm_popcnt_u32(bits));
}

// What a block's prefixes make of it, from where each prefix character
// stands and which characters are literal after a control prefix.
struct Resolved {
  uint32_t outputs;  // the last character of each element decoded here
  uint32_t toggle;   // characters whose bit 6 flips (quoted controls)
  uint32_t high;     // characters that get bit 7
  uint32_t repeats;  // repeat prefixes that start an element
};

inline Resolved resolve(uint32_t is_c, uint32_t is_e, uint32_t is_r, uint32_t literal,
                        size_t valid) {
  // A control prefix quotes the next character whatever it is; an
  // eighth-bit prefix that is not quoted is a prefix unless it follows
  // one (then it is the character). A repeat prefix counts only where an
  // element starts, and the block is decoded here up to the first.
  const uint32_t used_c = every_other_from_first(is_c);
  const uint32_t used_e = every_other_from_first(is_e & ~(used_c << 1));
  Resolved r;
  r.repeats = is_r & ~((used_c | used_e) << 1);
  r.outputs = ~(used_c | used_e);
  if (valid < kBlock) r.outputs &= (1u << valid) - 1;
  if (r.repeats != 0) r.outputs &= (1u << __builtin_ctz(r.repeats)) - 1;
  r.toggle = (used_c << 1) & ~literal;
  r.high = (used_e << 1) | ((used_e << 2) & (used_c << 1));
  return r;
}

// The repeat element whose prefix is at f[i]: prefix, count, and one byte
// as a block decodes it, its copies added to `held`. False when the field
// ends inside it (it is dropped); else `i` is moved on past it.
inline bool decode_repeat(const uint8_t* f, size_t& i, size_t end, const Prefixes& p, uint8_t* held,
                          size_t& count_held) {
  ++i;
  if (i >= end) return false;
  const size_t count = static_cast<size_t>(std::max(int{f[i++]} - 32, 1));
  if (i >= end) return false;
  uint8_t c = f[i++];
  uint8_t high_bit = 0;
  if (p.eighth_bit != 0 && c == p.eighth_bit) {
    if (i >= end) return false;
    high_bit = 0x80;
    c = f[i++];
  }
  if (c == p.control) {
    if (i >= end) return false;
    c = f[i++];
    const uint8_t low = c & 0x7F;
    if (low != p.control && !(p.eighth_bit != 0 && low == p.eighth_bit) &&
        !(p.repeat != 0 && low == p.repeat))
      c ^= 0x40;
  }
  std::memset(held + count_held, c | high_bit, count);
  count_held += count;
  return true;
}

// The character that fills up the last block: no prefix. An element that
// the field ends in the middle of then ends in the filling, and is dropped
// with it.
inline uint8_t filler_for(const Prefixes& p) {
  uint8_t filler = 0;
  while (filler == p.control || (p.eighth_bit != 0 && filler == p.eighth_bit) ||
         (p.repeat != 0 && filler == p.repeat))
    ++filler;
  return filler;
}

// The block of a field shorter than 32 characters from i to its end, as two
// halves filled up: the field's last 32 characters moved down, or for a
// short field a copy.
TOLVAR_VECTOR inline void load_last(const uint8_t* f, size_t i, size_t end, uint8_t filler,
                                    __m128i& x0, __m128i& x1) {
  const size_t valid = end - i;
  if (end >= kBlock) {
    const __m128i fill = _mm_set1_epi8(static_cast<char>(filler));
    const size_t s = kBlock - valid;
    const __m128i y0 = load16(f + end - kBlock);
    const __m128i y1 = load16(f + end - 16);
    x0 = _mm_or_si128(_mm_shuffle_epi8(y0, load16(kFromFirst.data() + s)),
                      _mm_shuffle_epi8(y1, load16(kFromSecond.data() + s)));
    x0 = _mm_or_si128(x0, _mm_and_si128(fill, load16(kBeyond.data() + s)));
    x1 = _mm_or_si128(_mm_shuffle_epi8(y1, load16(kFromFirst.data() + s)),
                      _mm_and_si128(fill, load16(kBeyond.data() + s + 16)));
  } else {
    uint8_t last[kBlock];
    std::memset(last, filler, sizeof last);
    std::memcpy(last, f + i, valid);
    x0 = load16(last);
    x1 = load16(last + 16);
  }
}

}  // namespace

bool vectors_usable(const Prefixes& p) {
  // The three must differ for the masks to say which is which.
  if (p.eighth_bit != 0 && p.eighth_bit == p.control) return false;
  if (p.repeat != 0 && (p.repeat == p.control || p.repeat == p.eighth_bit)) return false;
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}

bool wide_vectors_usable(const Prefixes& p) {
  return vectors_usable(p) && __builtin_cpu_supports("avx2");
}

TOLVAR_VECTOR bool by_vectors(std::span<const uint8_t> field, const Prefixes& p, ByteSink& sink) {
  uint8_t held[kHeldRoom];
  size_t count_held = 0;

  // A prefix not in use is compared as the control prefix and its mask
  // cleared, so that it neither marks nor keeps a character literal.
  const uint8_t control = p.control;
  const __m128i c_vec = _mm_set1_epi8(static_cast<char>(control));
  const __m128i e_vec =
      _mm_set1_epi8(static_cast<char>(p.eighth_bit != 0 ? p.eighth_bit : control));
  const __m128i r_vec = _mm_set1_epi8(static_cast<char>(p.repeat != 0 ? p.repeat : control));
  const uint32_t e_on = p.eighth_bit != 0 ? ~0u : 0u;
  const uint32_t r_on = p.repeat != 0 ? ~0u : 0u;
  const __m128i low7 = _mm_set1_epi8(0x7F);
  const __m128i bit6 = _mm_set1_epi8(0x40);
  const __m128i bit7 = _mm_set1_epi8(static_cast<char>(0x80));
  const uint8_t filler = filler_for(p);

  const uint8_t* const f = field.data();
  const size_t end = field.size();
  size_t i = 0;
  while (i < end) {
    size_t valid = kBlock;
    __m128i x0, x1;
    if (end - i >= kBlock) {
      x0 = load16(f + i);
      x1 = load16(f + i + 16);
    } else {
      valid = end - i;
      load_last(f, i, end, filler, x0, x1);
    }
    const uint32_t is_c = marks(_mm_cmpeq_epi8(x0, c_vec), _mm_cmpeq_epi8(x1, c_vec));
    const uint32_t is_e = marks(_mm_cmpeq_epi8(x0, e_vec), _mm_cmpeq_epi8(x1, e_vec)) & e_on;
    const uint32_t is_r = marks(_mm_cmpeq_epi8(x0, r_vec), _mm_cmpeq_epi8(x1, r_vec)) & r_on;
    if ((is_c | is_e | is_r) == 0) {
      // No prefix: the characters are the bytes.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(held + count_held), x0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(held + count_held + 16), x1);
      count_held += valid;
      if (valid < kBlock) break;
      i += kBlock;
    } else {
      const __m128i l0 = _mm_and_si128(x0, low7);
      const __m128i l1 = _mm_and_si128(x1, low7);
      const uint32_t literal =
          marks(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(l0, c_vec), _mm_cmpeq_epi8(l0, e_vec)),
                             _mm_cmpeq_epi8(l0, r_vec)),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(l1, c_vec), _mm_cmpeq_epi8(l1, e_vec)),
                             _mm_cmpeq_epi8(l1, r_vec)));
      const Resolved r = resolve(is_c, is_e, is_r, literal, valid);
      const __m128i v0 = _mm_or_si128(_mm_xor_si128(x0, _mm_and_si128(bytes_of(r.toggle), bit6)),
                                      _mm_and_si128(bytes_of(r.high), bit7));
      const __m128i v1 =
          _mm_or_si128(_mm_xor_si128(x1, _mm_and_si128(bytes_of(r.toggle >> 16), bit6)),
                       _mm_and_si128(bytes_of(r.high >> 16), bit7));
      count_held += pack8(v0, r.outputs & 0xFF, 0, held + count_held);
      count_held += pack8(v0, (r.outputs >> 8) & 0xFF, 8, held + count_held);
      count_held += pack8(v1, (r.outputs >> 16) & 0xFF, 0, held + count_held);
      count_held += pack8(v1, r.outputs >> 24, 8, held + count_held);
      if (r.repeats != 0) {
        i += static_cast<size_t>(__builtin_ctz(r.repeats));
        if (!decode_repeat(f, i, end, p, held, count_held)) break;
      } else if (valid < kBlock) {
        break;
      } else {
        // On after the block's last complete element; the prefixes after
        // it start the next block. No three characters in a row are
        // prefixes, so there is one.
        i += kBlock - static_cast<size_t>(__builtin_clz(r.outputs));
      }
    }
    if (count_held >= kFlushAt) {
      if (!sink.put_all({held, count_held})) return false;
      count_held = 0;
    }
  }
  return count_held == 0 || sink.put_all({held, count_held});
}

#define TOLVAR_WIDE __attribute__((target("avx2,popcnt")))

// The same with the block in one 32-byte register.
TOLVAR_WIDE bool by_wide_vectors(std::span<const uint8_t> field, const Prefixes& p,
                                 ByteSink& sink) {
  uint8_t held[kHeldRoom];
  size_t count_held = 0;

  const uint8_t control = p.control;
  const __m256i c_vec = _mm256_set1_epi8(static_cast<char>(control));
  const __m256i e_vec =
      _mm256_set1_epi8(static_cast<char>(p.eighth_bit != 0 ? p.eighth_bit : control));
  const __m256i r_vec = _mm256_set1_epi8(static_cast<char>(p.repeat != 0 ? p.repeat : control));
  const uint32_t e_on = p.eighth_bit != 0 ? ~0u : 0u;
  const uint32_t r_on = p.repeat != 0 ? ~0u : 0u;
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  const __m256i bit6 = _mm256_set1_epi8(0x40);
  const __m256i bit7 = _mm256_set1_epi8(static_cast<char>(0x80));
  // Each byte of a 32-bit mask spread over 8 bytes, and the bit each takes.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                          2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  auto bytes_of32 = [&](uint32_t bits) TOLVAR_WIDE {
    const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, select), select);
  };
  const uint8_t filler = filler_for(p);

  const uint8_t* const f = field.data();
  const size_t end = field.size();
  size_t i = 0;
  while (i < end) {
    size_t valid = kBlock;
    __m256i x;
    if (end - i >= kBlock) {
      x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + i));
    } else {
      valid = end - i;
      __m128i x0, x1;
      load_last(f, i, end, filler, x0, x1);
      x = _mm256_set_m128i(x1, x0);
    }
    const uint32_t is_c = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, c_vec)));
    const uint32_t is_e =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, e_vec))) & e_on;
    const uint32_t is_r =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, r_vec))) & r_on;
    if ((is_c | is_e | is_r) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(held + count_held), x);
      count_held += valid;
      if (valid < kBlock) break;
      i += kBlock;
    } else {
      const __m256i l = _mm256_and_si256(x, low7);
      const uint32_t literal = static_cast<uint32_t>(_mm256_movemask_epi8(
          _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(l, c_vec), _mm256_cmpeq_epi8(l, e_vec)),
                          _mm256_cmpeq_epi8(l, r_vec))));
      const Resolved r = resolve(is_c, is_e, is_r, literal, valid);
      const __m256i v =
          _mm256_or_si256(_mm256_xor_si256(x, _mm256_and_si256(bytes_of32(r.toggle), bit6)),
                          _mm256_and_si256(bytes_of32(r.high), bit7));
      const __m128i v0 = _mm256_castsi256_si128(v);
      const __m128i v1 = _mm256_extracti128_si256(v, 1);
      count_held += pack8(v0, r.outputs & 0xFF, 0, held + count_held);
      count_held += pack8(v0, (r.outputs >> 8) & 0xFF, 8, held + count_held);
      count_held += pack8(v1, (r.outputs >> 16) & 0xFF, 0, held + count_held);
      count_held += pack8(v1, r.outputs >> 24, 8, held + count_held);
      if (r.repeats != 0) {
        i += static_cast<size_t>(__builtin_ctz(r.repeats));
        if (!decode_repeat(f, i, end, p, held, count_held)) break;
      } else if (valid < kBlock) {
        break;
      } else {
        i += kBlock - static_cast<size_t>(__builtin_clz(r.outputs));
      }
    }
    if (count_held >= kFlushAt) {
      if (!sink.put_all({held, count_held})) return false;
      count_held = 0;
    }
  }
  return count_held == 0 || sink.put_all({held, count_held});
}

#undef TOLVAR_WIDE
#undef TOLVAR_VECTOR

#else

bool vectors_usable(const Prefixes&) {
  return false;
}

bool wide_vectors_usable(const Prefixes&) {
  return false;
}

bool by_wide_vectors(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink) {
  return by_words(field, prefixes, sink);
}

bool by_vectors(std::span<const uint8_t> field, const Prefixes& prefixes, ByteSink& sink) {
  return by_words(field, prefixes, sink);
}

#endif

}  // namespace tolvar::decode_ways
