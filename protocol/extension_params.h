// The fast transfer extension's parameters: the block of fields that
// follows the nine Send-Init fields (in S, I and their acknowledgements),
// what we offer in it, what we read from a partner's, and what both sides
// then use. A partner without the block gets nine fields and the described
// protocol, byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tolvar {

namespace extension {
// The parts, one capability bit each.
inline constexpr uint8_t kLongPackets = 1;
inline constexpr uint8_t kWindow = 2;
inline constexpr uint8_t kClean8Bit = 4;
inline constexpr uint8_t kAdaptive = 8;
inline constexpr uint8_t kResume = 16;
inline constexpr uint8_t kAllParts = 31;

// Selective repeat over 64 sequence numbers: at most half of them in flight.
inline constexpr int kMaxWindow = 32;
// The data field of a long packet: shorter than this is no use, longer is
// more than a receiver holds.
inline constexpr int kMinLongLength = 100;
inline constexpr int kMaxLongLength = 8192;

// Fields 10 on: a zero, the tag, the version, the count, nine fields of
// version 1 and the check.
inline constexpr size_t kFirstField = 9;  // index of field 10 in the data
inline constexpr size_t kVersion1Fields = 9;
inline constexpr size_t kBlockSize = 4 + kVersion1Fields + 3;
inline constexpr uint8_t kTag = '*';
inline constexpr uint8_t kVersion = '1';
}  // namespace extension

// What one side offers in its block.
struct ExtensionOffer {
  uint8_t parts = 0;    // capability bits
  int window = 1;       // packets in flight, 1-32
  int long_length = 0;  // longest long-packet data field it accepts
  // What its line driver takes out of the characters it receives (all 8
  // bits as received); 0 = none.
  uint8_t xon = 0;
  uint8_t xoff = 0;
};

// The switches and bounds our offer is made from.
struct ExtensionChoices {
  bool long_packets = true;
  int long_length = 4096;
  bool window = true;
  int window_size = extension::kMaxWindow;
  bool clean_8bit = true;
  bool adaptive = true;
  bool resume = true;
};

// What our port says about the line.
struct LineFacts {
  bool parity_none = true;
  bool flow_control = true;
  uint8_t xon = 0x11;
  uint8_t xoff = 0x13;
};

// The opening side's offer. A part whose bound is out of range (a window of
// 1, a long length below 100), or the clean line on a port with parity, is
// not offered; a long length above the most we hold is cut to it.
ExtensionOffer our_offer(const ExtensionChoices& choices, const LineFacts& line);
// The answering side's offer: ours cut to what the opener offered; the
// flow characters stay our own.
ExtensionOffer answer_offer(const ExtensionOffer& ours, const ExtensionOffer& theirs);

// Fields 10 on for an offer; appended only when it offers a part.
std::array<uint8_t, extension::kBlockSize> extension_fields(const ExtensionOffer& offer);

// The partner's offer from its whole Send-Init data field (field 1 on), as
// received. None when the block is absent or malformed; a field out of range
// clears the parts it concerns (a long length above ours is cut to it).
std::optional<ExtensionOffer> read_extension(std::span<const uint8_t> fields);

// What both sides use after an exchange.
struct ExtensionAgreement {
  bool long_packets = false;
  int long_length = 0;
  bool window = false;
  int window_size = 1;
  bool clean_8bit = false;
  uint8_t partner_xon = 0;  // to be prefixed in what we send on a clean line
  uint8_t partner_xoff = 0;
  bool adaptive = false;
  bool resume = false;

  bool any() const { return long_packets || window || clean_8bit || adaptive || resume; }
};

// The intersection of our offer and the partner's (none: nothing agreed).
// Both sides compute the same. A line that needs eighth-bit prefixing is no
// clean 8-bit line.
ExtensionAgreement agree(const ExtensionOffer& ours, const std::optional<ExtensionOffer>& theirs,
                         bool eighth_bit_active);

// Values written as groups: number characters of 0-63, six bits each, the
// most significant first. False when a character is no group or the value
// does not fit 32 bits.
void put_groups(uint32_t value, std::span<uint8_t> out);
bool get_groups(std::span<const uint8_t> in, uint32_t& value);

}  // namespace tolvar
