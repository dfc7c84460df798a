// Fuzzes the reading of the fast transfer extension's fields: the block
// after the nine Send-Init fields, and the resume offer and position. The
// first byte chooses our offer; the rest is the partner's data. What is read
// must lie in the ranges the machines rely on, read back the same once
// written again, and agree to no more than either side offered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/extension_params.h"
#include "protocol/resume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvar;
  if (size < 1) return 0;
  const uint8_t c = data[0];
  ExtensionChoices choices{.long_packets = (c & 1) != 0,
                           .long_length = 50 + (c >> 2) * 40,
                           .window = (c & 2) != 0,
                           .window_size = c % 40,
                           .clean_8bit = (c & 4) != 0,
                           .adaptive = (c & 8) != 0,
                           .resume = (c & 16) != 0};
  const ExtensionOffer ours = our_offer(choices, {.parity_none = (c & 32) != 0});
  std::span<const uint8_t> fields(data + 1, size - 1);

  std::optional<ExtensionOffer> theirs = read_extension(fields);
  if (theirs) {
    const ExtensionOffer& t = *theirs;
    if ((t.parts & ~extension::kAllParts) != 0 || t.window < 1 ||
        t.window > extension::kMaxWindow || t.long_length > extension::kMaxLongLength)
      std::abort();
    if ((t.parts & extension::kLongPackets) != 0 && t.long_length < extension::kMinLongLength)
      std::abort();
    // Written again and read back: the same offer.
    std::vector<uint8_t> again(fields.begin(),
                               fields.begin() + static_cast<ptrdiff_t>(extension::kFirstField));
    auto block = extension_fields(t);
    again.insert(again.end(), block.begin(), block.end());
    std::optional<ExtensionOffer> back = read_extension(again);
    if (!back || back->parts != t.parts || back->long_length != t.long_length ||
        (t.parts & extension::kWindow ? back->window != t.window : false) || back->xon != t.xon ||
        back->xoff != t.xoff)
      std::abort();
    // The answer offers no more than was asked.
    ExtensionOffer answer = answer_offer(ours, t);
    if ((answer.parts & ~t.parts) != 0 || (answer.parts & ~ours.parts) != 0) std::abort();
  }
  for (bool eighth : {false, true}) {
    ExtensionAgreement a = agree(ours, theirs, eighth);
    if (!theirs && a.any()) std::abort();
    if (a.window && (a.window_size < 2 || a.window_size > ours.window)) std::abort();
    if (!a.window && a.window_size != 1) std::abort();
    if (a.long_packets &&
        (a.long_length < extension::kMinLongLength || a.long_length > ours.long_length))
      std::abort();
    if (a.clean_8bit && (eighth || (ours.parts & extension::kClean8Bit) == 0)) std::abort();
    if (a.resume && (ours.parts & extension::kResume) == 0) std::abort();
  }

  if (std::optional<ResumeOffer> o = read_resume_offer(fields)) {
    if (o->length == 0 || o->length > kMaxResumeLength) std::abort();
    auto d = resume_offer_data(*o);
    if (!std::equal(d.begin(), d.end(), fields.begin(), fields.end())) std::abort();
  }
  if (std::optional<uint64_t> p = read_resume_position(fields)) {
    auto d = resume_position_data(*p);
    if (!std::equal(d.begin(), d.end(), fields.begin(), fields.end())) std::abort();
  }
  return 0;
}
