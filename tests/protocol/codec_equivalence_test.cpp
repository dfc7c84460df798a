// The encoder, the decoder and the packet parser take shortcuts for speed
// (codes from a table, eight characters at a time, a buffered sink). Here
// each is held, on seeded random inputs, to a plain one-character-at-a-time
// version of the same rules kept in this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "protocol/encoding.h"
#include "protocol/packet.h"
#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

// ---- The plain versions ----

void ref_encode_byte(uint8_t byte, const Prefixes& p, std::string& out) {
  if (p.eighth_bit != 0 && (byte & 0x80)) {
    out += static_cast<char>(p.eighth_bit);
    byte &= 0x7F;
  }
  uint8_t c = byte & 0x7F;
  uint8_t h = byte & 0x80;
  if (c < 32 || c == 127) {
    out += static_cast<char>(p.control);
    out += static_cast<char>(((c + 64) % 128) | h);
  } else if (c == p.control || (p.eighth_bit != 0 && c == p.eighth_bit) ||
             (p.repeat != 0 && c == p.repeat)) {
    out += static_cast<char>(p.control);
    out += static_cast<char>(c | h);
  } else {
    out += static_cast<char>(c | h);
  }
}

// Encodes blocks field after field as the encoder must: room taken before
// each byte and for each extra character, runs of 3 to 94 within a block,
// an element that would overflow the field left for the next field.
class RefEncoder {
 public:
  explicit RefEncoder(std::vector<std::string> blocks) : blocks_(std::move(blocks)) {}

  // The field, or nothing at the end of the data.
  std::optional<std::string> encode(const Prefixes& p, int limit, size_t capacity) {
    std::string field;
    int room = limit;
    for (;;) {
      if (room-- <= 0) break;
      while (block_ < blocks_.size() && pos_ >= blocks_[block_].size()) {
        ++block_;
        pos_ = 0;
      }
      if (block_ >= blocks_.size()) {
        if (field.empty()) return std::nullopt;
        break;
      }
      const std::string& b = blocks_[block_];
      uint8_t byte = static_cast<uint8_t>(b[pos_]);
      size_t run = 1;
      if (p.repeat != 0)
        while (pos_ + run < b.size() && static_cast<uint8_t>(b[pos_ + run]) == byte && run < 94)
          ++run;
      std::string element;
      if (run >= 3) {
        element += static_cast<char>(p.repeat);
        element += static_cast<char>(run + 32);
        ref_encode_byte(byte, p, element);
      } else {
        for (size_t k = 0; k < run; ++k) ref_encode_byte(byte, p, element);
      }
      if (field.size() + element.size() > capacity) break;
      field += element;
      pos_ += run;
      room -= static_cast<int>(element.size()) - 1;
    }
    return field;
  }

 private:
  std::vector<std::string> blocks_;
  size_t block_ = 0;
  size_t pos_ = 0;
};

std::string ref_decode(std::string_view field, const Prefixes& p) {
  std::string out;
  size_t i = 0;
  auto u = [&](size_t k) { return static_cast<uint8_t>(field[k]); };
  while (i < field.size()) {
    int count = 1;
    uint8_t c = u(i++);
    if (p.repeat != 0 && c == p.repeat) {
      if (i >= field.size()) break;
      count = std::max(int{u(i++)} - 32, 1);
      if (i >= field.size()) break;
      c = u(i++);
    }
    uint8_t high = 0;
    if (p.eighth_bit != 0 && c == p.eighth_bit) {
      if (i >= field.size()) break;
      high = 0x80;
      c = u(i++);
    }
    if (c == p.control) {
      if (i >= field.size()) break;
      c = u(i++);
      uint8_t low = c & 0x7F;
      bool literal = low == p.control || (p.eighth_bit != 0 && low == p.eighth_bit) ||
                     (p.repeat != 0 && low == p.repeat);
      if (!literal) c = static_cast<uint8_t>(((low + 64) % 128) | (c & 0x80));
    }
    out.append(static_cast<size_t>(count), static_cast<char>(c | high));
  }
  return out;
}

ParsedPacket ref_parse(std::span<const uint8_t> line, uint8_t mark, uint8_t eol, int check_in_use) {
  using Status = ParsedPacket::Status;
  ParsedPacket p;
  size_t i = 0;
  auto take = [&]() -> int {
    if (i >= line.size() || line[i] == eol) return -1;
    return line[i++];
  };
  for (;;) {
    int c = take();
    if (c < 0) return p;
    if (c == mark) break;
  }
  for (;;) {
    size_t start = i;
    int fields[3];
    bool new_mark = false;
    for (int& f : fields) {
      f = take();
      if (f < 0) return p;
      if (f == mark) {
        new_mark = true;
        break;
      }
    }
    if (new_mark) continue;
    int len = fields[0] - 32;
    int seq = fields[1] - 32;
    uint8_t type = static_cast<uint8_t>(fields[2]);
    int checks = type == 'S' ? 1 : type == 'N' ? len - 2 : check_in_use;
    int data_length = len - 2 - checks;
    if (len > 94 || seq < 0 || seq >= 64 || checks < 1 || checks > 3 || data_length < 0) {
      for (;;) {
        int c = take();
        if (c < 0) {
          p.status = Status::kMalformed;
          return p;
        }
        if (c == mark) break;
      }
      continue;
    }
    for (int k = 0; k < data_length + checks; ++k) {
      int c = take();
      if (c < 0) return p;
      if (c == mark) {
        new_mark = true;
        break;
      }
    }
    if (new_mark) continue;
    std::span<const uint8_t> covered = line.subspan(start, 3 + static_cast<size_t>(data_length));
    std::array<uint8_t, 3> expected{};
    block_check(checks, covered, expected);
    p.type = type;
    p.seq = static_cast<uint8_t>(seq);
    p.check_type = static_cast<uint8_t>(checks);
    p.data = covered.subspan(3);
    p.status = std::equal(expected.begin(), expected.begin() + checks,
                          line.begin() + static_cast<std::ptrdiff_t>(start + covered.size()))
                   ? Status::kOk
                   : Status::kBadCheck;
    return p;
  }
}

// ---- Random inputs ----

// Bytes of one of several kinds: text with line ends, all byte values,
// runs of every length, and prefix characters thick on the ground.
std::string random_data(std::mt19937& rng, size_t size) {
  std::string d;
  const int kind = static_cast<int>(rng() % 4);
  const std::string_view words[] = {"the ", "line ", "aa", "bbb", "\r\n", "#", "&", "~", "  "};
  while (d.size() < size) {
    switch (kind) {
      case 0:
        d += words[rng() % std::size(words)];
        break;
      case 1:
        d += static_cast<char>(rng());
        break;
      case 2:
        d.append(rng() % 4 == 0 ? rng() % 130 : 1 + rng() % 3,
                 static_cast<char>(rng() % 3 == 0 ? "#&~\x7f\x80\xa3\xfe a"[rng() % 9] : rng()));
        break;
      default:
        d += "#&~`$\x7f\x80\xa3\xfe\xa6 \r\n\x01zz"[rng() % 16];
    }
  }
  d.resize(size);
  return d;
}

Prefixes random_prefixes(std::mt19937& rng) {
  static constexpr Prefixes kSets[] = {{'#', 0, 0},     {'#', '&', 0},   {'#', 0, '~'},
                                       {'#', '&', '~'}, {'$', '`', '~'}, {'&', '&', 0}};
  return kSets[rng() % std::size(kSets)];
}

// A source of the given blocks, handed over one by one.
class Blocks : public ByteSource {
 public:
  explicit Blocks(const std::vector<std::string>& blocks) : blocks_(blocks) {}
  std::span<const uint8_t> next_block() override {
    if (next_ >= blocks_.size()) return {};
    return bytes(blocks_[next_++]);
  }

 private:
  const std::vector<std::string>& blocks_;
  size_t next_ = 0;
};

TEST(CodecEquivalence, EncoderGivesTheSameFieldsAsThePlainVersion) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    const Prefixes p = random_prefixes(rng);
    std::vector<std::string> blocks;
    // Records of 128 with a short last one, or blocks of any size.
    size_t total = rng() % 700;
    std::string data = random_data(rng, total);
    for (size_t at = 0; at < data.size();) {
      size_t n = round % 2 == 0 ? std::min<size_t>(kRecordSize, data.size() - at)
                                : std::min<size_t>(1 + rng() % 40, data.size() - at);
      blocks.push_back(data.substr(at, n));
      at += n;
    }
    RefEncoder ref(blocks);
    Blocks source(blocks);
    Encoder enc(source);
    std::array<uint8_t, 200> field{};
    for (int packet = 0;; ++packet) {
      // The limit and the field's capacity change from packet to packet.
      const int limit = static_cast<int>(rng() % 100) - 2;
      const size_t capacity = 3 + rng() % 100;
      std::optional<std::string> want = ref.encode(p, limit, capacity);
      Encoder::Result got = enc.encode_data(p, limit, std::span(field).first(capacity));
      ASSERT_EQ(got.end_of_data, !want.has_value()) << "round " << round << " packet " << packet;
      if (!want) break;
      ASSERT_EQ(text(std::span(field).first(got.length)), *want)
          << "round " << round << " packet " << packet << " limit " << limit;
      ASSERT_LT(packet, 100000);
    }
  }
}

// Takes every byte, one at a time, to check the decoder's runs against.
class StringSink : public ByteSink {
 public:
  bool put(uint8_t byte) override {
    bytes += static_cast<char>(byte);
    return true;
  }
  std::string bytes;
};

class StringRecords : public RecordSink {
 public:
  std::string written;

 protected:
  bool write_record(std::span<const uint8_t, kRecordSize> record) override {
    written += text(record);
    return true;
  }
};

// The field decoded each way the decoder has, into each kind of sink, gives
// the plain version's bytes.
void expect_decoded_alike(const std::string& field, const Prefixes& p) {
  const std::string want = ref_decode(field, p);
  using Way = bool (*)(std::span<const uint8_t>, const Prefixes&, ByteSink&);
  std::vector<std::pair<const char*, Way>> ways{{"decode_data", decode_data},
                                                {"by_words", decode_ways::by_words}};
  if (decode_ways::vectors_usable(p)) ways.emplace_back("by_vectors", decode_ways::by_vectors);
  if (decode_ways::wide_vectors_usable(p))
    ways.emplace_back("by_wide_vectors", decode_ways::by_wide_vectors);
  for (const auto& [name, way] : ways) {
    StringSink one_by_one;
    ASSERT_TRUE(way(bytes(field), p, one_by_one)) << name;
    ASSERT_EQ(one_by_one.bytes, want) << name;

    AreaSink area;
    ASSERT_TRUE(way(bytes(field), p, area)) << name;
    ASSERT_EQ(text(area.bytes()), want.substr(0, kRecordSize)) << name;

    StringRecords records;
    ASSERT_TRUE(way(bytes(field), p, records)) << name;
    ASSERT_EQ(records.written + text(records.held()), want) << name;
  }
}

TEST(CodecEquivalence, DecoderGivesTheSameBytesAsThePlainVersion) {
  std::mt19937 rng(77);
  for (int round = 0; round < 20000; ++round) {
    const Prefixes p = random_prefixes(rng);
    // Encoded fields, damaged fields and plain noise, some ending inside a
    // prefix sequence; counts up to the largest byte.
    std::string field;
    if (round % 3 == 0) {
      field = random_data(rng, rng() % 120);
    } else {
      std::vector<std::string> one{random_data(rng, rng() % 300)};
      Blocks src(one);
      Encoder enc(src);
      std::array<uint8_t, 200> out{};
      Encoder::Result r = enc.encode_data(p, 90, out);
      field = text(std::span(out).first(r.length));
      if (round % 3 == 2 && !field.empty()) {
        field[rng() % field.size()] = static_cast<char>(rng());
        field.resize(rng() % (field.size() + 1));
      }
    }
    ASSERT_NO_FATAL_FAILURE(expect_decoded_alike(field, p)) << "round " << round;
  }
}

// Elements that start with a prefix, put at every place of a field so that
// each lands on and across the edges of the decoder's 8- and 32-character
// steps, and the field cut at every length after it (inside the element,
// too). Counts include prefix characters as count characters.
TEST(CodecEquivalence, DecoderAgreesWithElementsAtEveryPlace) {
  const std::string_view elements[] = {
      "#A", "#a",  "##",   "#&",    "#~",    "#\xa3", "&a",   "&&",     "&#A",   "&##",
      "&~", "~#A", "~&&a", "~&&#A", "~~~",   "~!x",   "~$##", "~\xfe&", "###",   "#&&#",
      "~",  "&",   "#",    "&#",    "~\x21", "~#",    "~&&",  "~&&#",   "~~#~x", "&&&&#"};
  const std::string_view fills[] = {
      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ",
      "#A#B#C#D#E#F#G#H#I#J#K#L#M#N#O#P#Q#R#S#T#U#V#W#X#Y#Z#a#b#c#d",
      "&a&b&c&d&e&f&g&h&i&j&k&l&m&n&o&p&q&r&s&t&u&v&w&x&y&z&A&B&C&D"};
  for (const Prefixes& p :
       {Prefixes{'#', '&', '~'}, Prefixes{'#', 0, '~'}, Prefixes{'#', '&', 0}}) {
    for (std::string_view fill : fills) {
      for (std::string_view element : elements) {
        for (size_t at = 0; at <= 40; ++at) {
          std::string whole = std::string(fill.substr(0, at % fill.size())) + std::string(element) +
                              std::string(fill) + std::string(fill);
          for (size_t cut = at; cut <= at + element.size() + 34 && cut <= whole.size(); ++cut)
            ASSERT_NO_FATAL_FAILURE(expect_decoded_alike(whole.substr(0, cut), p))
                << "element " << element << " at " << at << " cut " << cut;
        }
      }
    }
  }
}

// Runs that end exactly at, just before and just after the edges of the
// steps, with each way a run is written (a count element, a pair, one).
TEST(CodecEquivalence, DecoderAgreesWithRunsEndingAtTheEdges) {
  const Prefixes p{'#', '&', '~'};
  for (size_t lead = 0; lead < 40; ++lead) {
    for (size_t length : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 94}) {
      for (uint8_t byte : {uint8_t{'a'}, uint8_t{'#'}, uint8_t{0x81}, uint8_t{0x0D}}) {
        std::vector<std::string> one{std::string(lead, 'x') +
                                     std::string(length, static_cast<char>(byte)) + "tail"};
        Blocks src(one);
        Encoder enc(src);
        std::array<uint8_t, 200> out{};
        Encoder::Result r = enc.encode_data(p, 150, out);
        ASSERT_NO_FATAL_FAILURE(expect_decoded_alike(text(std::span(out).first(r.length)), p))
            << "lead " << lead << " length " << length;
      }
    }
  }
}

TEST(CodecEquivalence, ParserAgreesWithThePlainVersionOnDamagedLines) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    const int check = 1 + static_cast<int>(rng() % 3);
    const uint8_t mark = rng() % 4 == 0 ? static_cast<uint8_t>(rng() % 32) : 1;
    const uint8_t eol = rng() % 4 == 0 ? static_cast<uint8_t>(rng() % 32) : 13;
    std::string data = random_data(rng, rng() % 95);
    for (char& c : data) c = static_cast<char>(32 + static_cast<uint8_t>(c) % 95);
    std::array<uint8_t, kMaxPacket> out{};
    const uint8_t type = "DSNYFZE"[rng() % 7];
    size_t n =
        build_packet({mark, eol}, static_cast<int>(rng() % 64), type, bytes(data), check, out);
    std::string line = text(std::span(out).first(n));
    // Noise before, a second packet after, and damage: a byte changed,
    // a MARK or an EOL planted, the line cut short.
    if (rng() % 3 == 0) line = random_data(rng, rng() % 6) + line;
    if (rng() % 3 == 0) line += line;
    for (int d = static_cast<int>(rng() % 3); d > 0 && !line.empty(); --d) {
      size_t at = rng() % line.size();
      switch (rng() % 4) {
        case 0:
          line[at] = static_cast<char>(rng());
          break;
        case 1:
          line[at] = static_cast<char>(mark);
          break;
        case 2:
          line[at] = static_cast<char>(eol);
          break;
        default:
          line.resize(at);
      }
    }
    const int in_use = 1 + static_cast<int>(rng() % 3);
    ParsedPacket want = ref_parse(bytes(line), mark, eol, in_use);
    ParsedPacket got = parse_packet(bytes(line), mark, eol, in_use);
    ASSERT_EQ(got.status, want.status) << "round " << round;
    if (want.status == ParsedPacket::Status::kOk ||
        want.status == ParsedPacket::Status::kBadCheck) {
      ASSERT_EQ(got.type, want.type);
      ASSERT_EQ(got.seq, want.seq);
      ASSERT_EQ(got.check_type, want.check_type);
      ASSERT_EQ(got.data.data(), want.data.data()) << "round " << round;
      ASSERT_EQ(got.data.size(), want.data.size()) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace tolvar::test
