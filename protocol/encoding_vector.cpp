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
#define TOLVAR_WIDE __attribute__((target("avx2,popcnt")))

TOLVAR_VECTOR inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The bytes of `v` marked in the 8 bits of `bits` from `first` (0 or 8),
// stored together at `out` (8 bytes are written); their count.
TOLVAR_VECTOR inline size_t pack8(__m128i v, unsigned bits, int first, uint8_t* out) {
  __m128i index = _mm_cvtsi64_si128(static_cast<long long>(kPacking[bits]));
  if (first != 0) index = _mm_add_epi8(index, _mm_set1_epi8(static_cast<char>(first)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, index));
  return static_cast<size_t>(_mm_popcnt_u32(bits));
}

// The same for all 32 bytes of a block, in two registers, marked in
// `bits` (up to 32 bytes are written).
TOLVAR_VECTOR inline size_t pack32(__m128i v0, __m128i v1, uint32_t bits, uint8_t* out) {
  size_t n = pack8(v0, bits & 0xFF, 0, out);
  n += pack8(v0, (bits >> 8) & 0xFF, 8, out + n);
  n += pack8(v1, (bits >> 16) & 0xFF, 0, out + n);
  n += pack8(v1, bits >> 24, 8, out + n);
  return n;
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
TOLVAR_VECTOR inline void load_last_halves(const uint8_t* f, size_t i, size_t end, uint8_t filler,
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

// What a block's compares find: where each prefix character stands.
struct Marks {
  uint32_t control;
  uint32_t eighth_bit;
  uint32_t repeat;
};

// The characters a block is compared with. A prefix not in use is
// compared as the control prefix and its mask cleared, so that it neither
// marks nor keeps a character literal.
struct Compared {
  explicit Compared(const Prefixes& p)
      : control(static_cast<char>(p.control)),
        eighth_bit(static_cast<char>(p.eighth_bit != 0 ? p.eighth_bit : p.control)),
        repeat(static_cast<char>(p.repeat != 0 ? p.repeat : p.control)),
        eighth_bit_on(p.eighth_bit != 0 ? ~0u : 0u),
        repeat_on(p.repeat != 0 ? ~0u : 0u) {}
  char control, eighth_bit, repeat;
  uint32_t eighth_bit_on, repeat_on;
};

// A block in registers of one width, and what is done to it there. Each
// width's operations carry its instructions; decode_blocks is inlined into
// a function of the same instructions, and they are inlined there in turn.
// Blocks go by reference, never as values between functions, so that no
// call passes a register that the caller's instructions do not have.

// Two 16-byte registers.
class NarrowBlocks {
 public:
  struct Block {
    __m128i low, high;
  };
  TOLVAR_VECTOR explicit NarrowBlocks(const Compared& k)
      : c_(_mm_set1_epi8(k.control)),
        e_(_mm_set1_epi8(k.eighth_bit)),
        r_(_mm_set1_epi8(k.repeat)),
        e_on_(k.eighth_bit_on),
        r_on_(k.repeat_on) {}

  TOLVAR_VECTOR void load(const uint8_t* f, Block& x) const {
    x.low = load16(f);
    x.high = load16(f + 16);
  }
  TOLVAR_VECTOR void load_last(const uint8_t* f, size_t i, size_t end, uint8_t filler,
                               Block& x) const {
    load_last_halves(f, i, end, filler, x.low, x.high);
  }
  TOLVAR_VECTOR Marks marks(const Block& x) const {
    return {marks_of(x, c_), marks_of(x, e_) & e_on_, marks_of(x, r_) & r_on_};
  }
  // Characters that are prefix characters without bit 7: literal after a
  // control prefix.
  TOLVAR_VECTOR uint32_t literal(const Block& x) const {
    const __m128i low7 = _mm_set1_epi8(0x7F);
    const __m128i l0 = _mm_and_si128(x.low, low7);
    const __m128i l1 = _mm_and_si128(x.high, low7);
    return marks(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(l0, c_), _mm_cmpeq_epi8(l0, e_)),
                              _mm_cmpeq_epi8(l0, r_)),
                 _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(l1, c_), _mm_cmpeq_epi8(l1, e_)),
                              _mm_cmpeq_epi8(l1, r_)));
  }
  // The 32 characters as they are (32 bytes are written).
  TOLVAR_VECTOR void store(const Block& x, uint8_t* out) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x.low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), x.high);
  }
  // The bytes of the elements the block ends, bits 6 and 7 set as the
  // prefixes say, stored together at `out`; their count.
  TOLVAR_VECTOR size_t pack(const Block& x, const Resolved& r, uint8_t* out) const {
    const __m128i bit6 = _mm_set1_epi8(0x40);
    const __m128i bit7 = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i v0 = _mm_or_si128(_mm_xor_si128(x.low, _mm_and_si128(bytes_of(r.toggle), bit6)),
                                    _mm_and_si128(bytes_of(r.high), bit7));
    const __m128i v1 =
        _mm_or_si128(_mm_xor_si128(x.high, _mm_and_si128(bytes_of(r.toggle >> 16), bit6)),
                     _mm_and_si128(bytes_of(r.high >> 16), bit7));
    return pack32(v0, v1, r.outputs, out);
  }

 private:
  TOLVAR_VECTOR static uint32_t marks_of(const Block& x, __m128i byte) {
    return marks(_mm_cmpeq_epi8(x.low, byte), _mm_cmpeq_epi8(x.high, byte));
  }
  TOLVAR_VECTOR static uint32_t marks(__m128i low, __m128i high) {
    return static_cast<uint32_t>(_mm_movemask_epi8(low)) |
           static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16;
  }
  // 16 bits of a mask as 16 bytes, 0xFF where the bit is set.
  TOLVAR_VECTOR static __m128i bytes_of(uint32_t bits) {
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i select =
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), spread);
    return _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
  }

  __m128i c_, e_, r_;
  uint32_t e_on_, r_on_;
};

// One 32-byte register.
class WideBlocks {
 public:
  struct Block {
    __m256i x;
  };
  TOLVAR_WIDE explicit WideBlocks(const Compared& k)
      : c_(_mm256_set1_epi8(k.control)),
        e_(_mm256_set1_epi8(k.eighth_bit)),
        r_(_mm256_set1_epi8(k.repeat)),
        e_on_(k.eighth_bit_on),
        r_on_(k.repeat_on) {}

  TOLVAR_WIDE void load(const uint8_t* f, Block& b) const {
    b.x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f));
  }
  TOLVAR_WIDE void load_last(const uint8_t* f, size_t i, size_t end, uint8_t filler,
                             Block& b) const {
    __m128i x0, x1;
    load_last_halves(f, i, end, filler, x0, x1);
    b.x = _mm256_set_m128i(x1, x0);
  }
  TOLVAR_WIDE Marks marks(const Block& b) const {
    return {marks_of(b, c_), marks_of(b, e_) & e_on_, marks_of(b, r_) & r_on_};
  }
  TOLVAR_WIDE uint32_t literal(const Block& b) const {
    const __m256i l = _mm256_and_si256(b.x, _mm256_set1_epi8(0x7F));
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(l, c_), _mm256_cmpeq_epi8(l, e_)),
                        _mm256_cmpeq_epi8(l, r_))));
  }
  TOLVAR_WIDE void store(const Block& b, uint8_t* out) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), b.x);
  }
  TOLVAR_WIDE size_t pack(const Block& b, const Resolved& r, uint8_t* out) const {
    const __m256i bit6 = _mm256_set1_epi8(0x40);
    const __m256i bit7 = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i v =
        _mm256_or_si256(_mm256_xor_si256(b.x, _mm256_and_si256(bytes_of(r.toggle), bit6)),
                        _mm256_and_si256(bytes_of(r.high), bit7));
    return pack32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1), r.outputs, out);
  }

 private:
  TOLVAR_WIDE static uint32_t marks_of(const Block& b, __m256i byte) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b.x, byte)));
  }
  // A 32-bit mask as 32 bytes, 0xFF where the bit is set: each byte of the
  // mask spread over 8 bytes, and the bit each takes.
  TOLVAR_WIDE static __m256i bytes_of(uint32_t bits) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, select), select);
  }

  __m256i c_, e_, r_;
  uint32_t e_on_, r_on_;
};

// The decoder over blocks of one width. Inlined always, into a function
// with that width's instructions.
template <class Blocks>
[[gnu::always_inline]] inline bool decode_blocks(std::span<const uint8_t> field, const Prefixes& p,
                                                 ByteSink& sink) {
  uint8_t held[kHeldRoom];
  size_t count_held = 0;
  const Blocks blocks(Compared{p});
  const uint8_t filler = filler_for(p);

  const uint8_t* const f = field.data();
  const size_t end = field.size();
  size_t i = 0;
  while (i < end) {
    size_t valid = kBlock;
    typename Blocks::Block x;
    if (end - i >= kBlock) {
      blocks.load(f + i, x);
    } else {
      valid = end - i;
      blocks.load_last(f, i, end, filler, x);
    }
    const Marks m = blocks.marks(x);
    if ((m.control | m.eighth_bit | m.repeat) == 0) {
      // No prefix: the characters are the bytes.
      blocks.store(x, held + count_held);
      count_held += valid;
      if (valid < kBlock) break;
      i += kBlock;
    } else {
      const Resolved r = resolve(m.control, m.eighth_bit, m.repeat, blocks.literal(x), valid);
      count_held += blocks.pack(x, r, held + count_held);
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
  return decode_blocks<NarrowBlocks>(field, p, sink);
}

TOLVAR_WIDE bool by_wide_vectors(std::span<const uint8_t> field, const Prefixes& p,
                                 ByteSink& sink) {
  return decode_blocks<WideBlocks>(field, p, sink);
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
