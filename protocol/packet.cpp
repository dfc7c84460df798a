#include "protocol/packet.h"

#include <algorithm>
#include <cstring>

#include "protocol/encoding_vectors.h"

#if defined(TOLVAR_X86_64)
#include <immintrin.h>
#elif defined(TOLVAR_SSE2)
#include <emmintrin.h>
#endif

namespace tolvar {

namespace {

constexpr uint16_t kCrcPolynomial = 0x8408;

// The CRC register after the eight steps of one byte, least significant bit
// first, from `value` (the byte XOR the register's low byte).
constexpr uint16_t crc_of_byte(uint16_t value) {
  uint16_t c = value;
  for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
  return c;
}

// Tables for eight characters at a time: table k gives what one character
// contributes when k more characters follow it in the same step. Table 0
// alone is the usual byte-at-a-time table.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint16_t i = 0; i < 256; ++i) t[0][i] = crc_of_byte(i);
  for (size_t k = 1; k < t.size(); ++k)
    for (size_t i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

constexpr CrcTables kCrcTables = make_crc_tables();

// The CRC register carried on over more characters.
uint32_t crc_on(uint32_t crc, const uint8_t* p, size_t n) {
  const CrcTables& t = kCrcTables;
  for (; n >= 8; n -= 8, p += 8) {
    crc = t[7][p[0] ^ (crc & 0xFF)] ^ t[6][p[1] ^ (crc >> 8)] ^ t[5][p[2]] ^ t[4][p[3]] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t[0][(*p ^ crc) & 0xFF];
  return crc;
}

#if defined(TOLVAR_X86_64)

// Folding. Sixteen characters loaded as one 128-bit word stand for a
// polynomial whose highest term is bit 0 of the first character, as the
// CRC takes them. A word A followed by 16 more characters C is replaced by
// A times x^128 plus C, taken modulo P only as far as to fit 128 bits again:
// each 64-bit half of A is multiplied by x^128 or x^192 mod P. The CRC of
// the 16 characters of the last word is the CRC of the whole.
//
// A 64-bit half holds a polynomial of degree below 64 with its highest term
// in bit 0, and the carry-less product of two such halves comes out one
// degree short in that order; the constants make up for it (x^127, x^191).
constexpr uint16_t kCrcPolynomialNormal = 0x1021;  // x^16 + x^12 + x^5 + 1, highest term left

constexpr uint64_t folding_constant(int power) {
  uint32_t r = 1;  // x^0
  for (int k = 0; k < power; ++k) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x10000 | kCrcPolynomialNormal;
  }
  // As a 64-bit half: the term x^d in bit 63 - d.
  uint64_t half = 0;
  for (int d = 0; d < 16; ++d)
    if ((r >> d) & 1) half |= uint64_t{1} << (63 - d);
  return half;
}
constexpr uint64_t kFoldLow = folding_constant(191);   // for the half with the higher terms
constexpr uint64_t kFoldHigh = folding_constant(127);  // for the other

// Read from offset `head`: the shuffle that moves the first `head`
// characters of a word to its end, with zero bytes (0x80) before them.
constexpr std::array<uint8_t, 32> kShiftIn = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

#endif

}  // namespace

uint16_t checksum(std::span<const uint8_t> chars) {
  uint16_t sum = 0;
  for (uint8_t c : chars) sum = static_cast<uint16_t>(sum + c);
  return sum;
}

uint16_t crc16(std::span<const uint8_t> chars) {
  // Short ones, as the acknowledgements are, do not pay for the folding.
  if (chars.size() >= 32 && crc_ways::folding_usable()) return crc_ways::by_folding(chars);
  return crc_ways::by_tables(chars);
}

uint16_t crc_ways::by_tables(std::span<const uint8_t> chars) {
  return static_cast<uint16_t>(crc_on(0, chars.data(), chars.size()));
}

#if defined(TOLVAR_X86_64)

bool crc_ways::folding_usable() {
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

__attribute__((target("pclmul,ssse3"))) uint16_t crc_ways::by_folding(
    std::span<const uint8_t> chars) {
  const uint8_t* p = chars.data();
  const size_t n = chars.size();
  if (n < 16) return by_tables(chars);
  // The CRC starts from 0, so zeros put in front change nothing: the first
  // word is the characters that do not fill a whole one, with zeros before.
  const size_t head = n % 16;
  __m128i a;
  if (head != 0) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i shift = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftIn.data() + head));
    a = _mm_shuffle_epi8(first, shift);
    p += head;
  } else {
    a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    p += 16;
  }
  const __m128i k =
      _mm_set_epi64x(static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow));
  for (const uint8_t* const end = chars.data() + n; p < end; p += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    a = _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), c);
  }
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), a);
  return static_cast<uint16_t>(crc_on(0, last, sizeof last));
}

#else

bool crc_ways::folding_usable() {
  return false;
}

uint16_t crc_ways::by_folding(std::span<const uint8_t> chars) {
  return by_tables(chars);
}

#endif

size_t block_check(int type, std::span<const uint8_t> chars, std::span<uint8_t, 3> out) {
  if (type == 3) {
    uint16_t c = crc16(chars);
    out[0] = to_number_char((c >> 12) & 0x0F);
    out[1] = to_number_char((c >> 6) & 0x3F);
    out[2] = to_number_char(c & 0x3F);
    return 3;
  }
  uint16_t sum = checksum(chars);
  if (type == 2) {
    out[0] = to_number_char((sum >> 6) & 0x3F);
    out[1] = to_number_char(sum & 0x3F);
    return 2;
  }
  int s = sum & 0xFF;
  out[0] = to_number_char((s + s / 64) % 64);
  return 1;
}

size_t build_packet(PacketFrame frame, int seq, uint8_t type, std::span<const uint8_t> data,
                    int check_type, std::span<uint8_t, kMaxPacket> out) {
  if (check_type < 1 || check_type > 3) check_type = 1;
  size_t room = static_cast<size_t>(kMaxLen - 2 - check_type);
  data = data.first(std::min(data.size(), room));
  size_t n = 0;
  out[n++] = frame.mark;
  out[n++] = to_number_char(static_cast<int>(data.size()) + 2 + check_type);
  out[n++] = to_number_char(seq % kSequenceModulus);
  out[n++] = type;
  std::copy(data.begin(), data.end(), out.begin() + n);
  n += data.size();
  std::array<uint8_t, 3> check{};
  size_t checks = block_check(check_type, std::span<const uint8_t>(out).subspan(1, n - 1), check);
  std::copy_n(check.begin(), checks, out.begin() + n);
  n += checks;
  out[n++] = frame.end_of_line;
  return n;
}

namespace {

// The first `a` or `b` in s[from, to), or `to`. Packets are short: an
// inline scan costs less than a call.
inline size_t find_either(const uint8_t* s, size_t from, size_t to, uint8_t a, uint8_t b) {
#if defined(TOLVAR_SSE2)
  if (to - from >= 16) {
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    auto found = [&](const uint8_t* at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb))));
    };
    size_t i = from;
    for (; to - i >= 16; i += 16) {
      const unsigned m = found(s + i);
      if (m != 0) return i + static_cast<size_t>(__builtin_ctz(m));
    }
    if (i == to) return to;
    // The last 16, of which those before i were looked at already.
    const unsigned m = found(s + to - 16) >> (16 - (to - i));
    return m != 0 ? i + static_cast<size_t>(__builtin_ctz(m)) : to;
  }
#endif
  for (size_t i = from; i < to; ++i)
    if (s[i] == a || s[i] == b) return i;
  return to;
}

inline size_t find_char(const uint8_t* s, size_t from, size_t to, uint8_t c) {
  return find_either(s, from, to, c, c);
}

}  // namespace

ParsedPacket parse_packet(std::span<const uint8_t> line, uint8_t mark, uint8_t end_of_line,
                          int check_in_use) {
  using Status = ParsedPacket::Status;
  ParsedPacket p;
  if (line.empty()) return p;
  const uint8_t* const s = line.data();
  // The first MARK in [from, to), or `to`.
  auto find_mark = [&](size_t from, size_t to) -> size_t { return find_char(s, from, to, mark); };

  // The packet whose LEN is at `start`, once it is known to be whole.
  auto finish = [&](size_t start, uint8_t type, int seq, int checks, int data_length) {
    std::span<const uint8_t> covered = line.subspan(start, 3 + static_cast<size_t>(data_length));
    std::array<uint8_t, 3> expected{};
    block_check(checks, covered, expected);
    std::span<const uint8_t> got =
        line.subspan(start + covered.size(), static_cast<size_t>(checks));
    p.type = type;
    p.seq = static_cast<uint8_t>(seq);
    p.check_type = static_cast<uint8_t>(checks);
    p.data = covered.subspan(3);
    bool same = true;
    for (size_t k = 0; k < got.size(); ++k) same = same && got[k] == expected[k];
    p.status = same ? Status::kOk : Status::kBadCheck;
    return p;
  };
  // What LEN, SEQ and TYPE at `start` say: false when it is no packet.
  struct Header {
    uint8_t type;
    int seq, checks, data_length;
  };
  auto read_header = [&](size_t start, Header& h) {
    const int len = from_number_char(s[start]);
    h.seq = from_number_char(s[start + 1]);
    h.type = s[start + 2];
    h.checks = h.type == 'S' ? 1 : h.type == 'N' ? len - 2 : check_in_use;
    h.data_length = len - 2 - h.checks;
    return len <= kMaxLen && h.seq >= 0 && h.seq < kSequenceModulus && h.checks >= 1 &&
           h.checks <= 3 && h.data_length >= 0;
  };

  // The usual line: MARK first, and neither another MARK nor the end of
  // line inside the packet. One scan tells; any other line goes the long way.
  if (line.size() >= 4 && s[0] == mark && mark != end_of_line) {
    Header h;
    if (read_header(1, h)) {
      const size_t packet_end = 4 + static_cast<size_t>(h.data_length + h.checks);
      if (packet_end <= line.size() &&
          find_either(s, 1, packet_end, mark, end_of_line) == packet_end)
        return finish(1, h.type, h.seq, h.checks, h.data_length);
    }
  }

  // The line ends at its end-of-line character.
  const size_t end = find_char(s, 0, line.size(), end_of_line);
  size_t i = find_mark(0, end);
  if (i == end) return p;

  // One attempt per MARK: a MARK inside the packet starts the next attempt.
  for (;;) {
    const size_t start = i + 1;  // LEN
    const size_t header_end = std::min(start + 3, end);
    i = find_mark(start, header_end);
    if (i < header_end) continue;
    if (header_end < start + 3) return p;
    Header h;
    if (!read_header(start, h)) {
      // Not a packet; the MARK of one that follows may still be in the line.
      i = find_mark(start + 3, end);
      if (i == end) {
        p.status = Status::kMalformed;
        return p;
      }
      continue;
    }
    const size_t packet_end = start + 3 + static_cast<size_t>(h.data_length + h.checks);
    const size_t body_end = std::min(packet_end, end);
    i = find_mark(start + 3, body_end);
    if (i < body_end) continue;
    if (body_end < packet_end) return p;
    return finish(start, h.type, h.seq, h.checks, h.data_length);
  }
}

}  // namespace tolvar
