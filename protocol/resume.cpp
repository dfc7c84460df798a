#include "protocol/resume.h"

#include <algorithm>

#include "protocol/extension_params.h"

namespace tolvar {

namespace {

// Six groups, written as two of 18 bits each.
void put36(uint64_t v, std::span<uint8_t> out) {
  put_groups(static_cast<uint32_t>(v >> 18), out.first(3));
  put_groups(static_cast<uint32_t>(v & 0x3FFFF), out.subspan(3, 3));
}

bool get36(std::span<const uint8_t> in, uint64_t& v) {
  uint32_t high = 0, low = 0;
  if (!get_groups(in.first(3), high) || !get_groups(in.subspan(3, 3), low)) return false;
  v = uint64_t{high} << 18 | low;
  return true;
}

}  // namespace

std::array<uint8_t, 13> resume_offer_data(const ResumeOffer& offer) {
  std::array<uint8_t, 13> d{};
  d[0] = kResumeOfferLetter;
  put36(std::min(offer.length, kMaxResumeLength), std::span(d).subspan(1, 6));
  put36(offer.crc, std::span(d).subspan(7, 6));
  return d;
}

std::optional<ResumeOffer> read_resume_offer(std::span<const uint8_t> data) {
  if (data.size() != 13 || data[0] != kResumeOfferLetter) return std::nullopt;
  uint64_t length = 0, crc = 0;
  if (!get36(data.subspan(1, 6), length) || !get36(data.subspan(7, 6), crc)) return std::nullopt;
  if (length == 0 || crc > 0xFFFFFFFFu) return std::nullopt;
  return ResumeOffer{length, static_cast<uint32_t>(crc)};
}

std::array<uint8_t, 6> resume_position_data(uint64_t position) {
  std::array<uint8_t, 6> d{};
  put36(std::min(position, kMaxResumeLength), d);
  return d;
}

std::optional<uint64_t> read_resume_position(std::span<const uint8_t> data) {
  uint64_t v = 0;
  if (data.size() != 6 || !get36(data, v)) return std::nullopt;
  return v;
}

bool PrefixCheck::take(std::span<const uint8_t> bytes) {
  const uint64_t n = std::min<uint64_t>(bytes.size(), wanted_ - count_);
  crc_.update(bytes.first(static_cast<size_t>(n)));
  count_ += n;
  return count_ < wanted_;
}

uint64_t resume_position(const ResumeOffer& offer, const PrefixCheck& ours) {
  return ours.count() == offer.length && ours.crc() == offer.crc ? offer.length : 0;
}

bool continues_kept_copy(const ResumeOffer& offered, std::optional<uint64_t> position) {
  return position && *position == offered.length;
}

}  // namespace tolvar
