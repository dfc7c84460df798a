/*
 * Checks how two ends of a file transfer write their parameters into a Send-Init and settle on
 * common values. put_params turns parameters into a string of printable fields; get_params reads
 * the partner's string against the user's settings, fills in an ExchangeParams and hands back the
 * block-check type apart, in in_use. The tests pin down the field string first, then take single
 * fields through a table, then run exchanges one after another and both sides against each other.
 */
#include "protocol/send_init.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/packet.h"
#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

// The check type comes in apart from p: a side announces its setting when it opens and the agreed
// type when it answers.
std::string fields_of(const ExchangeParams& p, int check) {
  auto f = put_params(p, check);
  return text(f);
}

TEST(PutParams, DefaultFields) {
  // A number goes out as the character 32 above it, so the length 94 is '~' and the 13 of timeout
  // and end-of-line is '-'. The pad character is sent with bit 6 flipped instead, which turns NUL
  // into '@'.
  EXPECT_EQ(fields_of(Settings{}, 1), "~- @-#Y1~");
  // 40 gives 'H' (72), 5 gives '%' and 3 gives '#'; 7Fh with bit 6 flipped is 3Fh, '?'. Length,
  // timeout and padding are the receive values, since they tell the partner how to send to us,
  // while the quote is the sending one, which the partner needs for decoding.
  Settings p;
  p.receive.packet_length = 40;
  p.receive.timeout = 5;
  p.receive.padding = 3;
  p.receive.padchar = 0x7F;
  p.send.quote = '$';
  p.eighth_bit_prefix = '&';
  // No repeat prefix is written as a space, so the string keeps its nine fields.
  p.repeat_prefix = kNoRepeatPrefix;
  EXPECT_EQ(fields_of(p, 3), "H%#?-$&3 ");
}

// The answering side applies the partner's fields first, then answers with
// its own; between two sides with the defaults that is the figure's ack.
TEST(GetParams, AcknowledgementOfTheDefaultSendInit) {
  Settings settings;
  ExchangeParams ours = settings;
  uint8_t in_use = 1;
  // ours is both the settings and the result here, so get_params has to work when the two are one
  // object.
  get_params(bytes("~- @-#Y1~"), ours, ours, in_use);
  std::array<uint8_t, kMaxPacket> out{};
  auto fields = put_params(ours, in_use);
  size_t n = build_packet({}, 0, 'Y', fields, 1, out);
  // The length ',' is 44 - 32 = 12: sequence number, type, nine fields and one check character.
  // The bytes from the length to the last field add up to 776; the low byte is 8, with no bits 6
  // and 7 to fold in, and 8 + 32 is '('.
  EXPECT_EQ(text(std::span(out).first(n)), "\x01, Y~- @-#Y1~(\r");
  EXPECT_EQ(ours.send.packet_length, 94);
  // The partner asks for 13, our own timeout too, so 13 + 5 = 18 is used. Two equal timers would
  // run out together and the resent packets would cross.
  EXPECT_EQ(ours.send.timeout, 18);
  EXPECT_EQ(ours.eighth_bit_prefix, 'Y');
  EXPECT_EQ(ours.repeat_prefix, '~');
  EXPECT_EQ(in_use, 1);
}

// One row per case of the exchange: what we hold before, the partner's
// fields, and what we hold after. Unset expectations are not checked.
struct Row {
  const char* what;
  // The fields in order; a shorter string is a partner that leaves the last ones out.
  std::string fields;
  // Before.
  uint8_t send_length = 80;
  uint8_t check_setting = 1;
  uint8_t eighth = 'Y';
  // '#' gives way to the partner's prefix; another value is the user's choice and stays.
  uint8_t receive_quote = '#';
  // After.
  std::optional<int> length{}, timeout{}, padding{}, pad_char{}, eol{}, quote{}, eighth_after{},
      check{}, repeat{};
};

TEST(GetParams, NegotiationTable) {
  const std::string d = "~- @-#Y1~";  // the default fields
  // Fields count from 1, as in the row names, the string from 0. with(1, 'T') makes the length
  // field 84 - 32 = 52.
  auto with = [&](size_t field, char c) {
    std::string f = d;
    f[field - 1] = c;
    return f;
  };
  // The length is brought into 20 to 94: '!' (1) gives 20, 7Fh (95) gives 94. A send length of 80
  // lets the partner's 94 through, while 60 caps it. The pad character loses bit 7 and has bit 6
  // flipped: CAh becomes 4Ah, then 0Ah; 'a' would become '!', no control character, so 0 is taken.
  // Clashing prefixes are given up: an eighth-bit prefix equal to the partner's quote gives 'N', a
  // '~' already used as quote or eighth-bit prefix gives repeat 0.
  const Row rows[] = {
      // Block-check type: a difference on either side gives 1.
      {.what = "2 against 3", .fields = with(8, '3'), .check_setting = 2, .check = 1},
      {.what = "3 against 2", .fields = with(8, '2'), .check_setting = 3, .check = 1},
      {.what = "2 against 2", .fields = with(8, '2'), .check_setting = 2, .check = 2},
      {.what = "3 against 3", .fields = with(8, '3'), .check_setting = 3, .check = 3},
      {.what = "not a digit", .fields = with(8, 'x'), .check_setting = 2, .check = 1},
      {.what = "missing field 8", .fields = d.substr(0, 7), .check_setting = 3, .check = 1},
      // Eighth-bit prefix.
      {.what = "Y against &", .fields = with(7, '&'), .eighth_after = '&'},
      {.what = "& against Y", .fields = with(7, 'Y'), .eighth = '&', .eighth_after = '&'},
      {.what = "& against &", .fields = with(7, '&'), .eighth = '&', .eighth_after = '&'},
      {.what = "& against %", .fields = with(7, '%'), .eighth = '&', .eighth_after = 'N'},
      {.what = "& against N", .fields = with(7, 'N'), .eighth = '&', .eighth_after = 'N'},
      {.what = "N against &", .fields = with(7, '&'), .eighth = 'N', .eighth_after = 'N'},
      {.what = "Y against Y", .fields = d, .eighth_after = 'Y'},
      {.what = "Y against N", .fields = with(7, 'N'), .eighth_after = 'N'},
      {.what = "Y against A", .fields = with(7, 'A'), .eighth_after = 'Y'},
      {.what = "Y against `", .fields = with(7, '`'), .eighth_after = '`'},
      {.what = "Y against #", .fields = with(7, '#'), .eighth_after = 'N'},
      {.what = "Y against $, partner's quote $", .fields = "~- @-$$1~", .eighth_after = 'N'},
      {.what = "missing field 7", .fields = d.substr(0, 6), .eighth = '&', .eighth_after = 'Y'},
      // Field 1.
      {.what = "field 1 !", .fields = with(1, '!'), .length = 20},
      {.what = "field 1 ~", .fields = with(1, '~'), .length = 94},
      {.what = "field 1 below space", .fields = with(1, '\x10'), .length = 20},
      {.what = "field 1 7Fh", .fields = with(1, '\x7f'), .length = 94},
      {.what = "field 1 A0h", .fields = with(1, '\xa0'), .length = 20},
      {.what = "field 1 after SET 60", .fields = d, .send_length = 60, .length = 60},
      {.what = "field 1 after SET 80", .fields = with(1, 'T'), .send_length = 80, .length = 52},
      // Field 2: the same timeout as ours is moved 5 away.
      {.what = "timeout 13", .fields = d, .timeout = 18},
      {.what = "timeout 8", .fields = with(2, '('), .timeout = 8},
      {.what = "timeout 94", .fields = with(2, '~'), .timeout = 94},
      // Fields 3 and 4.
      {.what = "padding 5", .fields = with(3, '%'), .padding = 5},
      {.what = "pad char LF", .fields = with(4, 'J'), .pad_char = 10},
      {.what = "pad char DEL", .fields = with(4, '?'), .pad_char = 127},
      {.what = "pad char not a control", .fields = with(4, 'a'), .pad_char = 0},
      {.what = "pad char with bit 7", .fields = with(4, '\xca'), .pad_char = 10},
      // Field 5.
      {.what = "end of line -", .fields = with(5, '-'), .eol = 13},
      {.what = "end of line *", .fields = with(5, '*'), .eol = 10},
      {.what = "end of line A", .fields = with(5, 'A'), .eol = 13},
      {.what = "end of line below space", .fields = with(5, '\x1f'), .eol = 13},
      // Field 6.
      {.what = "quote &", .fields = with(6, '&'), .quote = '&'},
      {.what = "quote DEL", .fields = with(6, '\x7f'), .quote = '#'},
      {.what = "quote space", .fields = with(6, ' '), .quote = ' '},
      {.what = "user's receive quote kept",
       .fields = with(6, '&'),
       .receive_quote = '$',
       .quote = '$'},
      // Field 9.
      {.what = "repeat ~", .fields = d, .repeat = '~'},
      {.what = "repeat space", .fields = with(9, ' '), .repeat = 0},
      {.what = "repeat other", .fields = with(9, '*'), .repeat = 0},
      {.what = "~ is the partner's quote", .fields = with(6, '~'), .repeat = 0},
      {.what = "~ is the eighth-bit prefix",
       .fields = with(7, '~'),
       .eighth_after = '~',
       .repeat = 0},
      {.what = "missing field 9", .fields = d.substr(0, 8), .repeat = 0},
      // Seven fields and none at all.
      {.what = "seven fields",
       .fields = d.substr(0, 7),
       .check_setting = 2,
       .check = 1,
       .repeat = 0},
      {.what = "empty Send-Init",
       .fields = "",
       .send_length = 80,
       .check_setting = 3,
       .eighth = '&',
       .length = 80,
       .timeout = 8,
       .padding = 0,
       .pad_char = 0,
       .eol = 13,
       .quote = '#',
       .eighth_after = 'Y',
       .check = 1,
       .repeat = 0},
  };
  for (const Row& r : rows) {
    Settings settings;
    settings.send.packet_length = r.send_length;
    settings.block_check_type = r.check_setting;
    settings.eighth_bit_prefix = r.eighth;
    settings.receive.quote = r.receive_quote;
    // Beginning at 1, a row that expects 2 or 3 passes only if get_params sets the type.
    uint8_t in_use = 1;
    // p holds nothing of the row, so what the user set can reach it only through settings.
    ExchangeParams p;
    get_params(bytes(r.fields), settings, p, in_use);
    SCOPED_TRACE(r.what);
    // Taking got as an int makes a failure print a byte as a number, not as a character.
    auto expect = [](const std::optional<int>& want, int got, const char* name) {
      if (want) {
        EXPECT_EQ(got, *want) << name;
      }
    };
    expect(r.length, p.send.packet_length, "send packet length");
    expect(r.timeout, p.send.timeout, "send timeout");
    expect(r.padding, p.send.padding, "send padding");
    expect(r.pad_char, p.send.padchar, "send pad character");
    expect(r.eol, p.end_of_line, "send end-of-line");
    expect(r.quote, p.receive.quote, "receive control prefix");
    expect(r.eighth_after, p.eighth_bit_prefix, "eighth-bit prefix");
    expect(r.check, in_use, "block-check type in use");
    expect(r.repeat, p.repeat_prefix, "repeat prefix");
  }
}

// A partner's values hold for its exchange only: the next exchange starts
// from what the user set, whatever the one before agreed on. (They once
// stayed, and the next partner's data was decoded with the first one's
// control prefix.)
TEST(GetParams, PartnerValuesHoldForTheirExchangeOnly) {
  const Settings settings;
  uint8_t in_use = 1;
  ExchangeParams first;
  get_params(bytes("T*#C*&"), settings, first, in_use);  // 52, 10 s, 3 pads of 03h, LF, &
  EXPECT_EQ(first.send.packet_length, 52);
  // 10 differs from our own 13, so it is taken unchanged.
  EXPECT_EQ(first.send.timeout, 10);
  EXPECT_EQ(first.send.padding, 3);
  EXPECT_EQ(first.send.padchar, 3);
  EXPECT_EQ(first.end_of_line, 10);
  EXPECT_EQ(first.receive.quote, '&');

  // Starting from a copy, a field that get_params left alone would still show the first partner's
  // value below.
  ExchangeParams second = first;
  get_params(bytes("~-  -#"), settings, second, in_use);
  EXPECT_EQ(second.send.packet_length, 94);
  EXPECT_EQ(second.send.timeout, 18);
  EXPECT_EQ(second.send.padding, 0);
  // The fourth field is a space: 20h with bit 6 flipped is 60h, no control character, so 0 is
  // taken and the 03h does not remain.
  EXPECT_EQ(second.send.padchar, 0);
  EXPECT_EQ(second.end_of_line, 13);
  EXPECT_EQ(second.receive.quote, '#');

  // A Send-Init without fields leaves the built-in values, the settings
  // their own.
  ExchangeParams third;
  get_params(bytes(""), settings, third, in_use);
  // 80 is the length when no field comes, not the 94 that the default fields ask for.
  EXPECT_EQ(third.send.packet_length, 80);
  EXPECT_EQ(third.end_of_line, 13);
  EXPECT_EQ(third.receive.quote, '#');
  EXPECT_EQ(settings.receive.quote, '#');
  EXPECT_EQ(settings.send.packet_length, 80);
}

// An exchange that agreed on no repeat prefix does not stop the next one
// from offering it.
TEST(GetParams, RepeatPrefixIsOfferedAgainAfterAnExchangeWithout) {
  const Settings settings;
  uint8_t in_use = 1;
  ExchangeParams agreed;
  get_params(bytes("~- @-#Y1 "), settings, agreed, in_use);
  EXPECT_EQ(fields_of(agreed, in_use).back(), ' ');
  ExchangeParams next = settings;
  EXPECT_EQ(fields_of(next, in_use).back(), '~');
  // agreed still holds "no prefix" from the first call, so the '~' has to come from the settings
  // and the partner's field.
  get_params(bytes("~- @-#Y1~"), settings, agreed, in_use);
  EXPECT_EQ(fields_of(agreed, in_use).back(), '~');
}

// Both sides of an exchange, each running get_params on the other's fields:
// they end with the same check type and prefixes.
TEST(GetParams, BothSidesAgree) {
  struct Side {
    uint8_t check_setting;
    uint8_t eighth;
  };
  // Worked through, the pairs end with check 1 and 'Y', 2 and '&', 3 and '&', 1 and 'N': '&' and
  // '%' are different wishes, so neither is used.
  const std::pair<Side, Side> pairs[] = {
      {{2, 'Y'}, {3, 'Y'}}, {{2, 'Y'}, {2, '&'}}, {{3, '&'}, {3, '&'}}, {{1, '&'}, {2, '%'}}};
  for (const auto& [a, b] : pairs) {
    Settings opener_settings, answerer_settings;
    opener_settings.eighth_bit_prefix = a.eighth;
    opener_settings.block_check_type = a.check_setting;
    answerer_settings.eighth_bit_prefix = b.eighth;
    answerer_settings.block_check_type = b.check_setting;
    ExchangeParams opener = opener_settings, answerer = answerer_settings;
    // Each check starts as that side's setting, because put_params announces the value it is
    // given.
    uint8_t opener_check = a.check_setting, answerer_check = b.check_setting;
    auto s = put_params(opener, opener_check);
    get_params(s, answerer_settings, answerer, answerer_check);
    // Built after get_params, the answer carries the result and not the answerer's wish. In the
    // second pair the opener sends 'Y', the answerer keeps its '&' and returns it, and the opener
    // takes it over.
    auto y = put_params(answerer, answerer_check);
    get_params(y, opener_settings, opener, opener_check);
    EXPECT_EQ(opener_check, answerer_check);
    EXPECT_EQ(opener.eighth_bit_prefix, answerer.eighth_bit_prefix);
    EXPECT_EQ(eighth_bit_active(opener), eighth_bit_active(answerer));
    EXPECT_EQ(opener.repeat_prefix, answerer.repeat_prefix);
  }
}

}  // namespace
}  // namespace tolvar::test
