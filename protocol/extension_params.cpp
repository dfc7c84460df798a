#include "protocol/extension_params.h"

#include <algorithm>

#include "protocol/packet.h"

namespace tolvar {

namespace {

using namespace extension;

// A flow character a clean line can prefix: none, or one whose low seven
// bits are a control character or DEL (the prefixed form toggles them).
bool prefixable(uint8_t c) {
  const uint8_t low = c & 0x7F;
  return c == 0 || low < 32 || low == 127;
}

bool window_in_range(int w) {
  return w >= 1 && w <= kMaxWindow;
}
// Longer than we ever hold is no fault: it is cut to our most.
bool length_in_range(int n) {
  return n >= kMinLongLength;
}

// The offer's parts less those its own fields rule out.
uint8_t consistent_parts(const ExtensionOffer& o) {
  uint8_t parts = o.parts & kAllParts;
  if (!window_in_range(o.window) || o.window < 2) parts &= ~kWindow;
  if (!length_in_range(o.long_length)) parts &= ~kLongPackets;
  if (!prefixable(o.xon) || !prefixable(o.xoff)) parts &= ~kClean8Bit;
  return parts;
}

}  // namespace

void put_groups(uint32_t value, std::span<uint8_t> out) {
  for (size_t k = out.size(); k-- > 0;) {
    out[k] = to_number_char(static_cast<int>(value & 63));
    value >>= 6;
  }
}

bool get_groups(std::span<const uint8_t> in, uint32_t& value) {
  uint64_t v = 0;
  for (uint8_t c : in) {
    const int n = from_number_char(c);
    if (n < 0 || n > 63 || v > 0xFFFFFFFFu) return false;
    v = v << 6 | static_cast<uint64_t>(n);
  }
  value = static_cast<uint32_t>(v);
  return v <= 0xFFFFFFFFu;
}

ExtensionOffer our_offer(const ExtensionChoices& choices, const LineFacts& line) {
  ExtensionOffer o;
  o.window = std::clamp(choices.window_size, 1, kMaxWindow);
  o.long_length = std::min(choices.long_length, kMaxLongLength);
  o.xon = line.flow_control ? line.xon : 0;
  o.xoff = line.flow_control ? line.xoff : 0;
  if (choices.long_packets) o.parts |= kLongPackets;
  if (choices.window) o.parts |= kWindow;
  if (choices.clean_8bit && line.parity_none) o.parts |= kClean8Bit;
  if (choices.adaptive) o.parts |= kAdaptive;
  if (choices.resume) o.parts |= kResume;
  o.parts = consistent_parts(o);
  if ((o.parts & kLongPackets) == 0) o.long_length = 0;
  return o;
}

ExtensionOffer answer_offer(const ExtensionOffer& ours, const ExtensionOffer& theirs) {
  ExtensionOffer a = ours;
  a.parts = consistent_parts(ours) & consistent_parts(theirs);
  a.window = std::min(ours.window, theirs.window);
  a.long_length = (a.parts & kLongPackets) ? std::min(ours.long_length, theirs.long_length) : 0;
  a.parts = consistent_parts(a);
  return a;
}

std::array<uint8_t, kBlockSize> extension_fields(const ExtensionOffer& o) {
  std::array<uint8_t, kBlockSize> f{};
  f[0] = ' ';
  f[1] = kTag;
  f[2] = kVersion;
  f[3] = to_number_char(static_cast<int>(kVersion1Fields));
  f[4] = to_number_char(consistent_parts(o));
  f[5] = to_number_char(std::clamp(o.window, 1, kMaxWindow));
  put_groups(static_cast<uint32_t>(std::clamp(o.long_length, 0, kMaxLongLength)),
             std::span(f).subspan(6, 3));
  put_groups(o.xon, std::span(f).subspan(9, 2));
  put_groups(o.xoff, std::span(f).subspan(11, 2));
  std::array<uint8_t, 3> check{};
  block_check(3, std::span<const uint8_t>(f).first(kBlockSize - 3), check);
  std::copy(check.begin(), check.end(), f.end() - 3);
  return f;
}

std::optional<ExtensionOffer> read_extension(std::span<const uint8_t> fields) {
  if (fields.size() < kFirstField + kBlockSize) return std::nullopt;
  std::span<const uint8_t> b = fields.subspan(kFirstField);
  if (b[0] != ' ' || b[1] != kTag || b[2] < '1' || b[2] > '9') return std::nullopt;
  const int count = from_number_char(b[3]);
  if (count < static_cast<int>(kVersion1Fields) || count > 94) return std::nullopt;
  const size_t checked = 4 + static_cast<size_t>(count);
  if (b.size() < checked + 3) return std::nullopt;
  std::array<uint8_t, 3> check{};
  block_check(3, b.first(checked), check);
  if (!std::equal(check.begin(), check.end(), b.begin() + static_cast<ptrdiff_t>(checked)))
    return std::nullopt;

  ExtensionOffer o;
  uint32_t parts = 0;
  if (!get_groups(b.subspan(4, 1), parts)) return ExtensionOffer{};  // garbage: nothing offered
  o.parts = static_cast<uint8_t>(parts);
  o.window = from_number_char(b[5]);
  uint32_t value = 0;
  o.long_length =
      get_groups(b.subspan(6, 3), value) ? std::min(static_cast<int>(value), kMaxLongLength) : 0;
  // A flow character that is no group, or no byte, rules out the clean line.
  bool flow_ok = get_groups(b.subspan(9, 2), value) && value <= 0xFF;
  o.xon = static_cast<uint8_t>(value);
  flow_ok = get_groups(b.subspan(11, 2), value) && value <= 0xFF && flow_ok;
  o.xoff = static_cast<uint8_t>(value);
  if (!flow_ok) o.parts &= ~kClean8Bit;
  o.parts = consistent_parts(o);
  if (!window_in_range(o.window)) o.window = 1;
  if ((o.parts & kLongPackets) == 0) o.long_length = 0;
  return o;
}

ExtensionAgreement agree(const ExtensionOffer& ours, const std::optional<ExtensionOffer>& theirs,
                         bool eighth_bit_active) {
  ExtensionAgreement a;
  if (!theirs) return a;
  const uint8_t parts = consistent_parts(ours) & consistent_parts(*theirs);
  a.window_size = std::min(ours.window, theirs->window);
  a.window = (parts & kWindow) != 0 && a.window_size >= 2;
  if (!a.window) a.window_size = 1;
  a.long_packets = (parts & kLongPackets) != 0;
  a.long_length = a.long_packets ? std::min(ours.long_length, theirs->long_length) : 0;
  a.clean_8bit = (parts & kClean8Bit) != 0 && !eighth_bit_active;
  if (a.clean_8bit) {
    a.partner_xon = theirs->xon;
    a.partner_xoff = theirs->xoff;
  }
  a.adaptive = (parts & kAdaptive) != 0;
  a.resume = (parts & kResume) != 0;
  return a;
}

}  // namespace tolvar
