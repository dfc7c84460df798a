// The transfer extension in the Send-Init exchange: our offer from the
// settings and the port, the data field of S, I and their answers with the
// block appended, and what each side takes as agreed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/extension_params.h"
#include "protocol/params.h"
#include "protocol/send_init.h"
#include "settings/extension_status.h"
#include "settings/settings.h"

namespace tolvar {

// The parts the transfer uses; the others are never offered.
inline constexpr uint8_t kBuiltParts = extension::kLongPackets | extension::kClean8Bit;

// Our offer: nothing when TRANSFER-EXTENSION is off.
ExtensionOffer offer_of(const Settings& settings);

// A Send-Init data field: the nine fields, and the block when there is one.
struct InitData {
  std::array<uint8_t, kSendInitFields + extension::kBlockSize> bytes{};
  size_t length = 0;
  std::span<const uint8_t> view() const { return {bytes.data(), length}; }
};
InitData init_data(const ExchangeParams& params, int check_in_use,
                   const std::optional<ExtensionOffer>& block);

// The opening side's block: its offer, when it offers a part.
std::optional<ExtensionOffer> opening_block(const Settings& settings);

// The answering side's block for the opener's data field: none when we
// offer nothing or the opener sent no valid block; else ours cut to theirs.
std::optional<ExtensionOffer> answering_block(const Settings& settings,
                                              std::span<const uint8_t> opener_fields);

// What is agreed from our block (none: nothing) and the partner's data
// field, after get_params has agreed the nine fields.
ExtensionAgreement agreement_of(const std::optional<ExtensionOffer>& ours,
                                std::span<const uint8_t> partner_fields,
                                const ExchangeParams& agreed);

// What STATUS shows of an agreement.
ExtensionInUse in_use_of(const ExtensionAgreement& agreement);

}  // namespace tolvar
