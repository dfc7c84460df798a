#include "protocol/extension_params.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/packet.h"
#include "protocol/send_init.h"
#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

using namespace extension;

const std::string kNine = "~- @-#Y1~";  // the default nine fields

std::string block_of(const ExtensionOffer& o) {
  return text(extension_fields(o));
}

// A block written by hand (fields 10 on, without the check), with its check.
std::string checked(std::string block) {
  std::array<uint8_t, 3> c{};
  block_check(3, bytes(block), c);
  return block + text(c);
}

ExtensionOffer offer(uint8_t parts, int window = 32, int length = 4096) {
  return {.parts = parts, .window = window, .long_length = length, .xon = 0x11, .xoff = 0x13};
}

TEST(ExtensionFields, OurDefaultBlock) {
  ExtensionOffer o = our_offer({}, {});
  EXPECT_EQ(o.parts, kAllParts);
  // Zero, tag, version 1, nine fields; all parts, window 32, 4096 = 1 0 0,
  // XON 0 17, XOFF 0 19; the type-3 check of what comes before.
  std::string b = block_of(o);
  EXPECT_EQ(b.substr(0, 13), " *1)?@!   1 3");
  EXPECT_EQ(b.size(), 16u);
  EXPECT_EQ(b, checked(b.substr(0, 13)));
  // Our default Send-Init with it, sequence 0, type-1 check.
  std::array<uint8_t, kMaxPacket> out{};
  size_t n = build_packet({}, 0, 'S', bytes(kNine + b), 1, out);
  EXPECT_EQ(text(std::span(out).first(n)), "\x01< S~- @-#Y1~ *1)?@!   1 3\"A[[\r");
  // Parity on the port: no clean line; flow control off: no flow characters.
  ExtensionOffer p = our_offer({}, {.parity_none = false, .flow_control = false});
  EXPECT_EQ(p.parts, kAllParts & ~kClean8Bit);
  EXPECT_EQ(p.xon, 0);
  EXPECT_EQ(p.xoff, 0);
  // Bounds out of range turn their part off; a window of 1 is no window.
  EXPECT_EQ(our_offer({.long_length = 99}, {}).parts & kLongPackets, 0);
  EXPECT_EQ(our_offer({.long_length = 9000}, {}).long_length, 8192);
  EXPECT_EQ(our_offer({.window_size = 1}, {}).parts & kWindow, 0);
  EXPECT_EQ(our_offer({.long_packets = false,
                       .window = false,
                       .clean_8bit = false,
                       .adaptive = false,
                       .resume = false},
                      {})
                .parts,
            0);
}

// A partner that knows only the nine fields reads our longer Send-Init to
// the same parameters as the nine alone.
TEST(ExtensionFields, NineFieldReaderIgnoresTheBlock) {
  const ExchangeParams ours{Settings{}};
  ExchangeParams a, b;
  uint8_t ca = 1, cb = 1;
  get_params(bytes(kNine), ours, a, ca);
  get_params(bytes(kNine + block_of(our_offer({}, {}))), ours, b, cb);
  EXPECT_EQ(text(put_params(a, ca)), text(put_params(b, cb)));
  EXPECT_EQ(a.send.packet_length, b.send.packet_length);
}

// One row per partner: its whole data field, whether we see a block, and
// what we agree with our default offer.
struct PartnerRow {
  const char* what;
  std::string fields;
  bool block;
  bool eighth_bit_active = false;
  ExtensionAgreement want{};
};

TEST(ExtensionFields, AgreementTable) {
  const ExtensionOffer ours = our_offer({}, {});
  ExtensionOffer lean = offer(kWindow, 8);
  ExtensionOffer two = offer(kLongPackets | kClean8Bit, 1, 2000);
  std::string later = " *2+" + block_of(offer(kAllParts)).substr(4, 9) + "ab";  // 11 fields
  std::string bad_check = kNine + block_of(offer(kAllParts));
  bad_check.back() ^= 1;
  std::string printable_xon = " *1)" + block_of(offer(kAllParts)).substr(4, 5) + "!!" +
                              block_of(offer(kAllParts)).substr(11, 2);
  std::string window_65 = " *1)?a" + block_of(offer(kAllParts)).substr(6, 7);
  const PartnerRow rows[] = {
      {"nine fields", kNine, false},
      {"seven fields", kNine.substr(0, 7), false},
      {"nine and noise", kNine + "abcdefghijklmnopq", false},
      {"a check that does not match", bad_check, false},
      {"field 10 not a space", kNine + checked("!*1)?@!   1 3"), false},
      {"another tag", kNine + checked(" +1)?@!   1 3"), false},
      {"version not a digit", kNine + checked(" *x)?@!   1 3"), false},
      {"count below nine", kNine + checked(" *1(?@!   1 "), false},
      {"cut short", (kNine + block_of(offer(kAllParts))).substr(0, 24), false},
      {"nothing offered", kNine + block_of(offer(0)), true},
      {"capabilities no group", kNine + checked(" *1)~@!   1 3"), true},
      {"all of it",
       kNine + block_of(offer(kAllParts)),
       true,
       false,
       {.long_packets = true,
        .long_length = 4096,
        .window = true,
        .window_size = 32,
        .clean_8bit = true,
        .partner_xon = 0x11,
        .partner_xoff = 0x13,
        .adaptive = true,
        .resume = true}},
      {"all of it, a smaller window and length",
       kNine + block_of(offer(kAllParts, 5, 1000)),
       true,
       false,
       {.long_packets = true,
        .long_length = 1000,
        .window = true,
        .window_size = 5,
        .clean_8bit = true,
        .partner_xon = 0x11,
        .partner_xoff = 0x13,
        .adaptive = true,
        .resume = true}},
      {"the window only", kNine + block_of(lean), true, false, {.window = true, .window_size = 8}},
      {"long packets and the clean line",
       kNine + block_of(two),
       true,
       false,
       {.long_packets = true,
        .long_length = 2000,
        .clean_8bit = true,
        .partner_xon = 0x11,
        .partner_xoff = 0x13}},
      {"the clean line under eighth-bit prefixing",
       kNine + block_of(two),
       true,
       true,
       {.long_packets = true, .long_length = 2000}},
      {"a window of 1",
       kNine + block_of(offer(kWindow | kResume, 1)),
       true,
       false,
       {.resume = true}},
      {"a window of 65",
       kNine + checked(window_65),
       true,
       false,
       {.long_packets = true,
        .long_length = 4096,
        .clean_8bit = true,
        .partner_xon = 0x11,
        .partner_xoff = 0x13,
        .adaptive = true,
        .resume = true}},
      {"a length of 50",
       kNine + block_of(offer(kAllParts & ~kClean8Bit, 32, 50)),
       true,
       false,
       {.window = true, .window_size = 32, .adaptive = true, .resume = true}},
      // More than we hold is what the partner could take: ours is used.
      {"a length of 100000",
       kNine + checked(" *1)!@8:@ 1 3"),
       true,
       false,
       {.long_packets = true, .long_length = 4096}},
      {"a printable XON",
       kNine + checked(printable_xon),
       true,
       false,
       {.long_packets = true,
        .long_length = 4096,
        .window = true,
        .window_size = 32,
        .adaptive = true,
        .resume = true}},
      {"a later version with two more fields",
       kNine + checked(later),
       true,
       false,
       {.long_packets = true,
        .long_length = 4096,
        .window = true,
        .window_size = 32,
        .clean_8bit = true,
        .partner_xon = 0x11,
        .partner_xoff = 0x13,
        .adaptive = true,
        .resume = true}},
  };
  for (const PartnerRow& r : rows) {
    SCOPED_TRACE(r.what);
    std::optional<ExtensionOffer> theirs = read_extension(bytes(r.fields));
    EXPECT_EQ(theirs.has_value(), r.block);
    ExtensionAgreement got = agree(ours, theirs, r.eighth_bit_active);
    EXPECT_EQ(got.long_packets, r.want.long_packets);
    EXPECT_EQ(got.long_length, r.want.long_length);
    EXPECT_EQ(got.window, r.want.window);
    EXPECT_EQ(got.window_size, r.want.window ? r.want.window_size : 1);
    EXPECT_EQ(got.clean_8bit, r.want.clean_8bit);
    EXPECT_EQ(got.partner_xon, r.want.partner_xon);
    EXPECT_EQ(got.partner_xoff, r.want.partner_xoff);
    EXPECT_EQ(got.adaptive, r.want.adaptive);
    EXPECT_EQ(got.resume, r.want.resume);
  }
}

// The opener offers, the answerer cuts its own offer to it, the opener
// reads the answer: both end with the same agreement, never more than
// either asked, even when the answer offers more than it was asked.
TEST(ExtensionFields, BothSidesAgreeOnTheIntersection) {
  struct Case {
    ExtensionOffer opener, answerer;
  } cases[] = {
      {offer(kAllParts), offer(kAllParts)},
      {offer(kWindow | kResume, 4), offer(kAllParts, 32, 8192)},
      {offer(kAllParts, 32, 8192), offer(kLongPackets | kAdaptive, 2, 300)},
      {offer(kLongPackets), offer(kWindow)},
  };
  for (const Case& c : cases) {
    std::optional<ExtensionOffer> at_answerer = read_extension(bytes(kNine + block_of(c.opener)));
    ASSERT_TRUE(at_answerer);
    ExtensionOffer answer = answer_offer(c.answerer, *at_answerer);
    EXPECT_EQ(answer.parts & ~c.opener.parts, 0);
    std::optional<ExtensionOffer> at_opener = read_extension(bytes(kNine + block_of(answer)));
    ASSERT_TRUE(at_opener);
    ExtensionAgreement x = agree(c.opener, at_opener, false);
    ExtensionAgreement y = agree(c.answerer, at_answerer, false);
    EXPECT_EQ(x.long_packets, y.long_packets);
    EXPECT_EQ(x.long_length, y.long_length);
    EXPECT_EQ(x.window_size, y.window_size);
    EXPECT_EQ(x.clean_8bit, y.clean_8bit);
    EXPECT_EQ(x.adaptive, y.adaptive);
    EXPECT_EQ(x.resume, y.resume);
    EXPECT_LE(x.window_size, std::min(c.opener.window, c.answerer.window));
  }
  // An answer that offers more than it was asked is cut to the offer.
  ExtensionAgreement cut = agree(offer(kWindow, 4), offer(kAllParts, 32, 8192), false);
  EXPECT_TRUE(cut.window);
  EXPECT_EQ(cut.window_size, 4);
  EXPECT_FALSE(cut.long_packets || cut.clean_8bit || cut.adaptive || cut.resume);
}

TEST(ExtensionFields, Groups) {
  std::array<uint8_t, 3> g{};
  put_groups(8192, g);
  EXPECT_EQ(text(g), "\"  ");
  uint32_t v = 0;
  EXPECT_TRUE(get_groups(g, v));
  EXPECT_EQ(v, 8192u);
  EXPECT_FALSE(get_groups(bytes("`"), v));  // 64 is no group
  EXPECT_FALSE(get_groups(bytes("\x1f"), v));
}

}  // namespace
}  // namespace tolvar::test
