#include "protocol/extension_setup.h"

#include <algorithm>

namespace tolvar {

ExtensionOffer offer_of(const Settings& settings) {
  const ExtensionSettings& e = settings.extension;
  if (!e.on) return {};
  ExtensionChoices choices;
  choices.long_packets = e.long_packets != 0;
  choices.long_length = e.long_packets;
  choices.clean_8bit = e.clean_8bit;
  choices.window = false;
  choices.window_size = 1;
  choices.adaptive = false;
  choices.resume = false;
  const PortRecord& port = settings.current_port();
  LineFacts line;
  line.parity_none = port.parity == kParityNone;
  line.flow_control = port.flow_control && port.flow_chars != 0;
  line.xon = port.xon_char();
  line.xoff = port.xoff_char();
  ExtensionOffer offer = our_offer(choices, line);
  offer.parts &= kBuiltParts;
  if ((offer.parts & extension::kLongPackets) == 0) offer.long_length = 0;
  return offer;
}

InitData init_data(const ExchangeParams& params, int check_in_use,
                   const std::optional<ExtensionOffer>& block) {
  InitData d;
  std::array<uint8_t, kSendInitFields> nine = put_params(params, check_in_use);
  std::copy(nine.begin(), nine.end(), d.bytes.begin());
  d.length = nine.size();
  if (block) {
    std::array<uint8_t, extension::kBlockSize> fields = extension_fields(*block);
    std::copy(fields.begin(), fields.end(), d.bytes.begin() + static_cast<long>(d.length));
    d.length += fields.size();
  }
  return d;
}

std::optional<ExtensionOffer> opening_block(const Settings& settings) {
  ExtensionOffer ours = offer_of(settings);
  if (ours.parts == 0) return std::nullopt;
  return ours;
}

std::optional<ExtensionOffer> answering_block(const Settings& settings,
                                              std::span<const uint8_t> opener_fields) {
  ExtensionOffer ours = offer_of(settings);
  if (ours.parts == 0) return std::nullopt;
  std::optional<ExtensionOffer> theirs = read_extension(opener_fields);
  if (!theirs) return std::nullopt;
  return answer_offer(ours, *theirs);
}

ExtensionAgreement agreement_of(const std::optional<ExtensionOffer>& ours,
                                std::span<const uint8_t> partner_fields,
                                const ExchangeParams& agreed) {
  if (!ours) return {};
  return agree(*ours, read_extension(partner_fields), eighth_bit_active(agreed));
}

ExtensionInUse in_use_of(const ExtensionAgreement& a) {
  ExtensionInUse u;
  u.exchanged = true;
  u.long_length = a.long_packets ? static_cast<uint16_t>(a.long_length) : 0;
  u.clean_8bit = a.clean_8bit;
  u.window = a.window ? static_cast<uint8_t>(a.window_size) : 1;
  return u;
}

}  // namespace tolvar
