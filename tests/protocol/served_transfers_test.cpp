// The server with the program's own receiver behind it, one partner after
// another on a scripted line: what each partner's files become on the
// disk, and what the server's log says of them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "protocol/send_init.h"
#include "protocol/server.h"
#include "protocol/transfer_machines.h"
#include "tests/protocol/bytes.h"
#include "tests/protocol/transfer_fixture.h"

namespace tolvar::test {
namespace {

using tolvar::testing::ScriptedChannel;
using tolvar::testing::TransferFixture;

class LogLines : public ServerLog {
 public:
  void served(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Notes the end-of-line each packet of ours would go out with.
class EndOfLineSpy : public PacketChannel {
 public:
  EndOfLineSpy(PacketChannel& inner, const TransferState& t) : inner_(inner), t_(t) {}
  bool spack(const Packet& packet) override {
    ends.push_back(t_.params.end_of_line);
    return inner_.spack(packet);
  }
  Received rpack(uint8_t check_type) override { return inner_.rpack(check_type); }
  bool send_error(std::string_view text, uint8_t check_type) override {
    return inner_.send_error(text, check_type);
  }
  std::vector<uint8_t> ends;

 private:
  PacketChannel& inner_;
  const TransferState& t_;
};

std::string fields_of(const ExchangeParams& p, int check) {
  auto f = put_params(p, check);
  return std::string(f.begin(), f.end());
}

// The Send-Init of a partner with these settings, and the server's answer.
struct Opening {
  std::string s;
  std::string y;
};
Opening opening(const Settings& partner, const Settings& server) {
  const std::string theirs = fields_of(partner, 1);
  ExchangeParams agreed;
  uint8_t check = 1;
  get_params(bytes(theirs), server, agreed, check);
  return {"< S0 " + theirs, "> Y0 " + fields_of(agreed, check)};
}

std::vector<std::string> upload(const Opening& o, const std::string& name,
                                const std::string& data) {
  return {o.s, o.y, "< F1 " + name, "> Y1", "< D2 " + data, "> Y2", "< Z3", "> Y3", "< B4", "> Y4"};
}

// A partner's control prefix and end-of-line request hold for its own
// transfer: the next partner, with the defaults, gets its CR LF and its
// '#' and '&' stored as they were sent.
TEST(ServedTransfers, APartnersParametersDoNotReachTheNextPartner) {
  TransferFixture f;
  Settings first;
  first.send.quote = '&';
  first.receive_end_of_line = 10;
  const Settings second;
  std::vector<std::string> script = upload(opening(first, f.settings), "A.TXT", "x&M&J");
  std::vector<std::string> more = upload(opening(second, f.settings), "B.TXT", "one#M#JA##B&C");
  script.insert(script.end(), more.begin(), more.end());
  f.script(script);
  EndOfLineSpy spy(*f.channel, f.state);
  MachineRunner machines(spy, f.state, f.settings, f.files, 2, f.console);
  LogLines log;
  Server server(spy, f.state, f.settings, f.display, machines, f.drives, &log);
  EXPECT_FALSE(server.serve_one());
  EXPECT_FALSE(server.serve_one());
  f.expect_script_followed();
  EXPECT_EQ(f.read("A.TXT"), "x\r\n");
  EXPECT_EQ(f.read("B.TXT"), "one\r\nA#B&C");
  // The first partner's answers end with its LF, the second's with CR.
  ASSERT_EQ(spy.ends.size(), 10u);
  EXPECT_EQ(std::vector<uint8_t>(spy.ends.begin(), spy.ends.begin() + 5),
            std::vector<uint8_t>(5, 10));
  EXPECT_EQ(std::vector<uint8_t>(spy.ends.begin() + 5, spy.ends.end()),
            std::vector<uint8_t>(5, 13));
  // What the user set is as it was.
  EXPECT_EQ(f.settings.receive.quote, '#');
  EXPECT_EQ(f.settings.end_of_line, 13);
}

// The log line of an upload says what became of it and where it went.
TEST(ServedTransfers, TheLogTellsTheOutcomeAndTheLocalName) {
  struct Case {
    const char* what;
    bool discard;
    std::vector<std::string> after_init;  // from the file header on
    std::string log;
    bool stored;  // whether the received name is there afterwards
  };
  const Case cases[] = {
      {"renamed beside a file of the name",
       true,
       {"< F1 FOO.TXT", "> Y1", "< D2 new", "> Y2", "< Z3", "> Y3", "< B4", "> Y4"},
       "Server: SEND -> FOO&.TXT: Completed",
       true},
      {"cancelled by the client under DISCARD",
       true,
       {"< F1 BIG.TXT", "> Y1", "< D2 part", "> Y2", "< Z3 D", "> Y3", "< B4", "> Y4"},
       "Server: SEND -> BIG.TXT (discarded): Interrupted",
       false},
      {"cancelled by the client under KEEP",
       false,
       {"< F1 BIG.TXT", "> Y1", "< D2 part", "> Y2", "< Z3 D", "> Y3", "< B4", "> Y4"},
       "Server: SEND -> BIG.TXT (kept): Interrupted",
       true},
      {"the client gave up",
       false,
       {"< F1 BIG.TXT", "> Y1", "< D2 part", "> Y2", "< E3 Out of paper"},
       "Server: SEND -> BIG.TXT (kept): Failed: Out of paper",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransferFixture f;
    f.settings.incomplete_discard = c.discard;
    std::ofstream(f.dir.path() / "FOO.TXT") << "old";
    const Opening o = opening(Settings{}, f.settings);
    std::vector<std::string> script = {o.s, o.y};
    script.insert(script.end(), c.after_init.begin(), c.after_init.end());
    f.script(script);
    MachineRunner machines(*f.channel, f.state, f.settings, f.files, 2, f.console);
    LogLines log;
    Server server(*f.channel, f.state, f.settings, f.display, machines, f.drives, &log);
    EXPECT_FALSE(server.serve_one());
    f.expect_script_followed();
    EXPECT_EQ(log.lines, std::vector<std::string>{c.log});
    EXPECT_EQ(f.exists(c.what == cases[0].what ? "FOO&.TXT" : "BIG.TXT"), c.stored);
    EXPECT_EQ(f.read("FOO.TXT"), "old");
  }
}

}  // namespace
}  // namespace tolvar::test
