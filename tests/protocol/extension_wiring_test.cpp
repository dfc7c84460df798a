// The transfer extension in the Send-Init and I exchanges of the sender,
// the receiver, the server and the client, against a scripted partner that
// offers none of it, some of it and all of it.
#include <algorithm>
#include <string>
#include <vector>

#include "protocol/extension_setup.h"
#include "protocol/receiver.h"
#include "protocol/sender.h"
#include "tests/protocol/transfer_fixture.h"

namespace tolvar {
namespace {

using testing::kInit;
using Outcome = TransferDisplay::Outcome;

std::string text_of(std::span<const uint8_t> b) {
  return std::string(b.begin(), b.end());
}
std::string block_of(const ExtensionOffer& o) {
  auto f = extension_fields(o);
  return text_of(f);
}

// Ours with the defaults: long packets up to 4096 and the clean line, with
// the port's XON and XOFF.
const ExtensionOffer kOurs{extension::kLongPackets | extension::kClean8Bit, 1, 4096, 0x11, 0x13};
// A partner with every part, the largest bounds and other flow characters.
const ExtensionOffer kAll{extension::kAllParts, 32, 8192, 0x11, 0x93};
// A partner with the clean line only.
const ExtensionOffer kSome{extension::kClean8Bit, 1, 0, 0x11, 0x13};

struct Offered {
  const char* what;
  std::string partner_block;  // "" for none
  std::string our_answer;     // the receiver's block, "" for none
  ExtensionInUse agreed;
  uint8_t partner_xoff;
};

std::vector<Offered> offered_cases() {
  return {
      {"none", "", "", {true, 0, false, 1}, 0},
      {"some", block_of(kSome), block_of({extension::kClean8Bit, 1, 0, 0x11, 0x13}),
       {true, 0, true, 1}, 0x13},
      {"all", block_of(kAll), block_of(kOurs), {true, 4096, true, 1}, 0x93},
      // A block whose check fails is no block.
      {"a damaged block", block_of(kAll).substr(0, 13) + "!!!", "", {true, 0, false, 1}, 0},
  };
}

void expect_agreed(const TransferState& t, const ExtensionInUse& want, uint8_t partner_xoff) {
  EXPECT_EQ(t.extension_agreed.exchanged, want.exchanged);
  EXPECT_EQ(t.extension_agreed.long_length, want.long_length);
  EXPECT_EQ(t.extension_agreed.clean_8bit, want.clean_8bit);
  EXPECT_EQ(t.extension_agreed.window, want.window);
  EXPECT_EQ(t.params.extension.partner_xoff, partner_xoff);
}

TEST(ExtensionWiring, OurOfferFollowsTheSettingsAndThePort) {
  Settings s;
  EXPECT_EQ(block_of(offer_of(s)), block_of(kOurs));
  s.extension.clean_8bit = false;
  EXPECT_EQ(offer_of(s).parts, extension::kLongPackets);
  s.extension.long_packets = 0;
  EXPECT_FALSE(opening_block(s).has_value());  // nothing offered, no block
  s = Settings{};
  s.current_port().parity = kParityEven;  // a line with parity carries no 8 bits
  EXPECT_EQ(offer_of(s).parts, extension::kLongPackets);
  s = Settings{};
  s.extension.on = false;
  EXPECT_FALSE(opening_block(s).has_value());
  EXPECT_EQ(text_of(init_data(s, 1, opening_block(s)).view()), kInit);
}

// The sender's S carries our block; what the answer offers decides.
TEST(ExtensionWiring, SenderAgreesOnWhatTheAnswerOffers) {
  for (const Offered& c : offered_cases()) {
    SCOPED_TRACE(c.what);
    testing::TransferFixture f;
    f.settings = Settings{};
    f.dir.write("FOO.TXT", "Hello");
    FileControlBlock spec;
    spec.name = *name83_of("FOO.TXT");
    ASSERT_TRUE(f.tf.start_search(spec, false));
    f.script({"> S0 " + std::string(kInit) + block_of(kOurs),
              "< Y0 " + std::string(kInit) + c.partner_block, "> F1 FOO.TXT", "< Y1",
              "> D2 Hello", "< Y2", "> Z3", "< Y3", "> B4", "< Y4"});
    Sender sender(*f.channel, f.state, f.settings, f.display, f.tf);
    EXPECT_EQ(sender.send_files(), Outcome::kCompleted);
    f.expect_script_followed();
    expect_agreed(f.state, c.agreed, c.partner_xoff);
  }
}

// The receiver answers a block with its own cut to the offer, and nine
// fields to nine fields; a repeated S gets the same answer.
TEST(ExtensionWiring, ReceiverAnswersWithWhatBothOffer) {
  for (const Offered& c : offered_cases()) {
    SCOPED_TRACE(c.what);
    testing::TransferFixture f;
    f.settings = Settings{};
    const std::string s = "< S0 " + std::string(kInit) + c.partner_block;
    const std::string y = "> Y0 " + std::string(kInit) + c.our_answer;
    f.script({s, y, s, y, "< F1 FOO.TXT", "> Y1", "< D2 Hello", "> Y2", "< Z3", "> Y3", "< B4",
              "> Y4"});
    Receiver receiver(*f.channel, f.state, f.settings, f.display, f.tf);
    f.state.protocol_state = 'R';
    EXPECT_EQ(receiver.receive_files(), Outcome::kCompleted);
    f.expect_script_followed();
    EXPECT_EQ(f.read("FOO.TXT"), "Hello");
    expect_agreed(f.state, c.agreed, c.partner_xoff);
  }
}

// With the extension off nothing is offered or answered, whatever comes.
TEST(ExtensionWiring, OffAnswersNineFieldsToEveryBlock) {
  testing::TransferFixture f;
  f.script({"< S0 " + std::string(kInit) + block_of(kAll), "> Y0 " + std::string(kInit),
            "< B1", "> Y1"});
  Receiver receiver(*f.channel, f.state, f.settings, f.display, f.tf);
  f.state.protocol_state = 'R';
  EXPECT_EQ(receiver.receive_files(), Outcome::kCompleted);
  f.expect_script_followed();
  expect_agreed(f.state, {true, 0, false, 1}, 0);
}

// Agreed, on the clean line only the end of line and the prefixes are
// prefixed; the F, Z and B stay as ever, and the display shows the length.
// (The first data fields are described ones: the length grows from there
// as packets go through, end to end.)
TEST(ExtensionWiring, SenderUsesTheCleanLine) {
  testing::TransferFixture f;
  f.settings = Settings{};
  std::string content, encoded;
  for (int i = 0; i < 10; ++i) {
    content += "Hi\r\n\xE9~";
    encoded += "Hi#M\n\xE9#~";
  }
  f.dir.write("FOO.TXT", content);
  FileControlBlock spec;
  spec.name = *name83_of("FOO.TXT");
  ASSERT_TRUE(f.tf.start_search(spec, false));
  f.script({"> S0 " + std::string(kInit) + block_of(kOurs),
            "< Y0 " + std::string(kInit) + block_of(kAll), "> F1 FOO.TXT", "< Y1",
            "> D2 " + encoded, "< Y2", "> Z3", "< Y3", "> B4", "< Y4"});
  Sender sender(*f.channel, f.state, f.settings, f.display, f.tf);
  EXPECT_EQ(sender.send_files(), Outcome::kCompleted);
  f.expect_script_followed();
  auto calls = f.display.calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("packet length ", 0) == 0; }));
}

// What STATUS says of the settings and of the last exchange.
TEST(ExtensionWiring, StatusTellsTheSettingsAndTheAgreement) {
  ExtensionSettings s;
  EXPECT_EQ(extension_status_text(s, {}),
            "Transfer extension: On (long packets up to 4096, clean 8-bit line)\r\n"
            " Last exchange agreed: no exchange yet\r\n ");
  s.on = false;
  EXPECT_EQ(extension_status_text(s, {true, 2000, true, 1}),
            "Transfer extension: Off\r\n"
            " Last exchange agreed: long packets up to 2000, clean 8-bit line\r\n ");
  EXPECT_EQ(extension_status_text(s, {true, 0, false, 1}),
            "Transfer extension: Off\r\n Last exchange agreed: nothing of the extension\r\n ");
}

}  // namespace
}  // namespace tolvar
