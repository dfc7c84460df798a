#include "protocol/remote_request.h"

#include <algorithm>

#include "protocol/encoding.h"
#include "protocol/packet.h"

namespace tolvar {

namespace {

// Where a generic command's fields start in the decoded data.
constexpr size_t kArgumentCount = 1;
constexpr uint8_t kCwdLetter = 'C';

// A source of two blocks, so that no repeat run joins the last character
// before the password with the password's own.
class TwoBlocks : public ByteSource {
 public:
  TwoBlocks(std::span<const uint8_t> a, std::span<const uint8_t> b) : blocks_{a, b} {}
  std::span<const uint8_t> next_block() override {
    while (next_ < 2) {
      std::span<const uint8_t> blk = blocks_[next_++];
      if (!blk.empty()) return blk;
    }
    return {};
  }

 private:
  std::array<std::span<const uint8_t>, 2> blocks_;
  size_t next_ = 0;
};

// One element of an encoded field as decode_data reads it: its first
// character, its decoded byte and how many copies.
struct Element {
  size_t start = 0;
  size_t end = 0;
  uint8_t byte = 0;
  int count = 1;
};

// The element that starts at `i`; nothing when the field ends inside it.
std::optional<Element> element_at(std::span<const uint8_t> field, size_t i, const Prefixes& p) {
  Element e;
  e.start = i;
  const size_t end = field.size();
  auto more = [&] { return i < end; };
  uint8_t c = field[i++];
  if (p.repeat != 0 && c == p.repeat) {
    if (!more()) return std::nullopt;
    e.count = std::max(from_number_char(field[i++]), 1);
    if (!more()) return std::nullopt;
    c = field[i++];
  }
  uint8_t high = 0;
  if (p.eighth_bit != 0 && c == p.eighth_bit) {
    if (!more()) return std::nullopt;
    high = 0x80;
    c = field[i++];
  }
  if (c == p.control) {
    if (!more()) return std::nullopt;
    c = field[i++];
    uint8_t low = c & 0x7F;
    bool literal = low == p.control || (p.eighth_bit != 0 && low == p.eighth_bit) ||
                   (p.repeat != 0 && low == p.repeat);
    if (!literal) c = static_cast<uint8_t>(control_toggle(low) | (c & 0x80));
  }
  e.byte = c | high;
  e.end = i;
  return e;
}

}  // namespace

void wipe(std::span<uint8_t> bytes) {
  volatile uint8_t* p = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

bool CommandData::append(std::span<const uint8_t> b) {
  if (b.size() > kSize - length_) return false;
  std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += b.size();
  return true;
}

bool CommandData::set_generic(uint8_t letter, std::span<const uint8_t> argument,
                              std::span<const uint8_t> password) {
  clear();
  bool ok = append(std::span(&letter, 1));
  if (!argument.empty()) {
    if (argument.size() > kMaxCounted) ok = false;
    uint8_t count = to_number_char(static_cast<int>(std::min(argument.size(), kMaxCounted)));
    ok = ok && append(std::span(&count, 1)) && append(argument);
    secret_from_ = length_;
    if (ok && !password.empty()) {
      if (password.size() > kMaxCounted) ok = false;
      uint8_t pcount = to_number_char(static_cast<int>(std::min(password.size(), kMaxCounted)));
      ok = ok && append(std::span(&pcount, 1)) && append(password);
    }
  }
  if (!ok) clear();
  if (secret_from_ == 0) secret_from_ = length_;
  return ok;
}

bool CommandData::set_host(std::span<const uint8_t> text) {
  clear();
  bool ok = append(text);
  if (!ok) clear();
  secret_from_ = length_;
  return ok;
}

bool encode_request(const CommandData& command, const Prefixes& prefixes, int limit,
                    Packet& packet) {
  std::span<const uint8_t> all = command.bytes();
  std::span<const uint8_t> open = all.first(command.secret_from());
  std::span<const uint8_t> secret = all.subspan(command.secret_from());

  // The characters before the password, on their own: runs stop at the
  // end of a block, so they encode the same within the whole.
  std::array<uint8_t, kMaxDataField + 8> scratch{};
  MemorySource open_only(open);
  Encoder first(open_only);
  size_t open_chars = first.encode_data(prefixes, static_cast<int>(scratch.size()), scratch).length;
  wipe(scratch);

  TwoBlocks source(open, secret);
  Encoder enc(source);
  std::span<uint8_t> area = packet.data.area().first(kMaxDataField);
  Encoder::Result r = enc.encode_data(prefixes, limit, area);
  // Whatever did not fit would never be sent: refuse the request instead.
  std::array<uint8_t, 8> rest{};
  bool whole = enc.encode_data(prefixes, 1, rest).end_of_data;
  wipe(rest);
  if (!whole) {
    wipe(packet.data.area());
    packet.data.set_length(0);
    return false;
  }
  packet.data.set_length(r.length);
  packet.hidden = command.has_secret() ? HiddenRange{open_chars, r.length} : HiddenRange{};
  return true;
}

HiddenRange received_password(uint8_t type, std::span<const uint8_t> field,
                              const Prefixes& prefixes) {
  if (type != 'G' || field.empty()) return {};
  // The letter, the argument's count, the argument: then the secret.
  size_t decoded = 0;
  size_t secret_at = SIZE_MAX;
  uint8_t letter = 0;
  size_t i = 0;
  while (i < field.size()) {
    std::optional<Element> e = element_at(field, i, prefixes);
    // A field cut inside an element: the rest is masked if the secret begins there.
    if (!e)
      return secret_at != SIZE_MAX && decoded >= secret_at ? HiddenRange{i, field.size()}
                                                           : HiddenRange{};
    for (int k = 0; k < e->count; ++k, ++decoded) {
      if (decoded == 0) letter = e->byte;
      if (decoded == kArgumentCount) {
        if (letter != kCwdLetter) return {};
        secret_at =
            kArgumentCount + 1 + static_cast<size_t>(std::max(from_number_char(e->byte), 0));
      }
      if (decoded >= secret_at) return {e->start, field.size()};
    }
    i = e->end;
  }
  return {};
}

}  // namespace tolvar
