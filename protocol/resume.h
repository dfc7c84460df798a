// Resuming a file whose partial copy was kept: the receiver's offer in the
// acknowledgement of the file header (the length of the kept copy and the
// CRC-32 of its bytes), the sender's answer in a P packet (where the data
// starts: the offered length when its file begins with those bytes, else
// 0), and the decisions of both sides. All written directly, not through
// the data encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/long_packet.h"

namespace tolvar {

inline constexpr uint8_t kResumeOfferLetter = 'R';
inline constexpr uint8_t kResumePositionType = 'P';
// Six groups: 36 bits.
inline constexpr uint64_t kMaxResumeLength = (uint64_t{1} << 36) - 1;

struct ResumeOffer {
  uint64_t length = 0;  // of the kept copy, at least 1
  uint32_t crc = 0;     // CRC-32 of its bytes
};

// 'R', six groups of the length, six groups of the CRC-32.
std::array<uint8_t, 13> resume_offer_data(const ResumeOffer& offer);
// None when the data is no offer (then it is a plain acknowledgement).
std::optional<ResumeOffer> read_resume_offer(std::span<const uint8_t> data);

// Six groups of the position.
std::array<uint8_t, 6> resume_position_data(uint64_t position);
std::optional<uint64_t> read_resume_position(std::span<const uint8_t> data);

// The CRC-32 and count of the first bytes of a file, read a piece at a
// time: the sender's side of the comparison, and the receiver's over its
// kept copy.
class PrefixCheck {
 public:
  explicit PrefixCheck(uint64_t wanted) : wanted_(wanted) {}
  // Takes the bytes up to the wanted count; true when more are wanted.
  bool take(std::span<const uint8_t> bytes);
  uint64_t count() const { return count_; }
  uint32_t crc() const { return crc_.value(); }

 private:
  uint64_t wanted_;
  uint64_t count_ = 0;
  Crc32 crc_;
};

// The sender's position: the offered length when the first `offer.length`
// bytes of its file were read and match, else 0.
uint64_t resume_position(const ResumeOffer& offer, const PrefixCheck& ours);

// The receiver, after it offered: whether the position received continues
// the kept copy. Anything but the offered length (a P of 0, a P of another
// value, no P at all) means the file is stored afresh, the kept copy left
// as it is.
bool continues_kept_copy(const ResumeOffer& offered, std::optional<uint64_t> position);

}  // namespace tolvar
