/*
 * Checks how a receiver offers to continue a partly received file and how the sender decides on
 * it. The offer carries the length and CRC of the kept part; the sender runs its own file through
 * a PrefixCheck of that length and answers with a position, where 0 means from the start. The
 * receiver continues its copy only if that position fits its offer.
 */
#include "protocol/resume.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

TEST(Resume, OfferAndPositionAsWritten) {
  // The 13 characters are the letter R, six for the length and six for the CRC, each holding six
  // bits plus 32. In 1000 the last two are 15 + 32 = '/' and 40 + 32 = 'H'.
  ResumeOffer o{.length = 1000, .crc = crc32(bytes("123456789"))};
  std::array<uint8_t, 13> d = resume_offer_data(o);
  // 1000 = 15 * 64 + 40; CBF43926h in six groups from bits 30-31 down.
  EXPECT_EQ(text(d), "R    /H#+]#DF");
  std::optional<ResumeOffer> back = read_resume_offer(d);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->length, 1000u);
  EXPECT_EQ(back->crc, 0xCBF43926u);
  EXPECT_EQ(read_resume_position(resume_position_data(kMaxResumeLength)), kMaxResumeLength);
  EXPECT_EQ(read_resume_position(resume_position_data(0)), 0u);
}

TEST(Resume, MalformedIsNoOffer) {
  std::string good = text(resume_offer_data({.length = 5, .crc = 7}));
  struct Row {
    const char* what;
    // '~' gives 126 - 32 = 94, more than six bits hold. A leading '$' is 4, which shifted left by
    // 30 is already 2^32.
    std::string data;
  } rows[] = {
      {"empty (a plain acknowledgement)", ""},
      {"X, the request to stop", "X"},
      {"cut short", good.substr(0, 12)},
      {"another letter", "S" + good.substr(1)},
      {"a character that is no group", good.substr(0, 5) + "~" + good.substr(6)},
      {"a length of 0", text(resume_offer_data({.length = 0, .crc = 7}))},
      {"a CRC over 32 bits", good.substr(0, 7) + "$     "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(read_resume_offer(bytes(r.data)));
  }
  EXPECT_FALSE(read_resume_position(bytes("     ")));
  // Six characters this time, but 'a' gives 97 - 32 = 65, above the 63 of a group.
  EXPECT_FALSE(read_resume_position(bytes("     a")));
}

// The sender continues only a copy that is the beginning of its file.
TEST(Resume, BothSidesDecide) {
  const std::string file = "The whole file, of which the partner kept the first part.";
  auto offer_of = [](std::string_view kept) {
    PrefixCheck c(kept.size());
    c.take(bytes(kept));
    return ResumeOffer{kept.size(), c.crc()};
  };
  // A 20-byte offer ends inside the third piece of 7, so the check has to stop in the middle of a
  // piece. An offer longer than the file is never filled and yields 0.
  auto sender_position = [&](const ResumeOffer& o) {
    PrefixCheck ours(o.length);
    // The file read in pieces, as records come.
    for (size_t at = 0; at < file.size(); at += 7)
      if (!ours.take(bytes(std::string_view(file).substr(at, 7)))) break;
    return resume_position(o, ours);
  };
  struct Row {
    const char* what;
    std::string kept;
    uint64_t position;
  } rows[] = {
      {"a prefix", file.substr(0, 20), 20},
      {"all of it", file, file.size()},
      {"a different file", "The whole file, of wh1ch", 0},
      {"longer than the file", file + "!", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ResumeOffer o = offer_of(r.kept);
    uint64_t p = sender_position(o);
    EXPECT_EQ(p, r.position);
    EXPECT_EQ(continues_kept_copy(o, read_resume_position(resume_position_data(p))),
              r.position != 0);
  }
  ResumeOffer o{.length = 20, .crc = 1};
  EXPECT_FALSE(continues_kept_copy(o, std::nullopt));  // a D without a P
  // The position must equal the offered length; 19 for an offer of 20 is refused.
  EXPECT_FALSE(continues_kept_copy(o, 19));
}

}  // namespace
}  // namespace tolvar::test
