// The exit status of a run of the program's command-line commands: what
// the transfer and remote commands came to, and whether a line could be
// used. The commands here stand in for SEND and GET through set_handler,
// ending as real ones do: through the transfer display, the line guard, a
// failure, a break.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/session.h"

namespace tolvar::testing {
namespace {

using Outcome = TransferDisplay::Outcome;
using Direction = TransferDisplay::Direction;

// How a stand-in command ends.
using Ending = std::function<bool(Session&)>;

Ending transfer_ending(Outcome outcome) {
  return [outcome](Session& s) {
    PortGuard guard(s.program.port());
    if (!guard) return true;
    s.program.transfer_display().end_of_transfer(Direction::kSending, outcome);
    return true;
  };
}

int run_with(const std::string& tail, const Ending& send, const Ending& get = {},
             bool refuse_line = false) {
  ProgramOptions options;
  options.command_tail = tail;
  Session s(options);
  if (refuse_line) s.platform.memory_line(options.com1).refuse_open("cannot be opened: gone");
  s.program.set_handler(CommandId::kSend, [&] { return s.program.comnd().confirm() && send(s); });
  if (get) s.program.set_handler(CommandId::kGet, [&] { return get(s); });
  return s.run("");
}

TEST(ExitStatus, TellsWhatTheCommandLineTransfersCameTo) {
  const Ending completed = transfer_ending(Outcome::kCompleted);
  const Ending not_confirmed = [](Session&) { return false; };
  const Ending interrupted_by_break = [](Session& s) {
    PortGuard guard(s.program.port());
    s.platform.send_break();  // SIGINT while it runs
    return true;
  };
  struct Case {
    const char* what;
    std::string tail;
    Ending send, get;
    bool refuse_line;
    int status;
  };
  const Case cases[] = {
      {"completed", "send", completed, {}, false, 0},
      {"interrupted", "send", transfer_ending(Outcome::kInterrupted), {}, false, 1},
      {"failed", "send", transfer_ending(Outcome::kFailed), {}, false, 1},
      {"not confirmed (no such file)", "send", not_confirmed, {}, false, 1},
      {"a break while it ran", "send", interrupted_by_break, {}, false, 1},
      {"a failure before a success", "send, get", transfer_ending(Outcome::kFailed), completed,
       false, 1},
      {"a line that cannot be used", "send", completed, {}, true, 2},
      {"an unusable line outranks a failure", "get, send", completed, not_confirmed, true, 2},
      {"other commands do not count", "set foo, send", completed, {}, false, 0},
      {"no line used: the line is not asked", "status", completed, {}, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_with(c.tail, c.send, c.get, c.refuse_line), c.status) << c.what;
}

// At the prompt the program ends with 0 whatever its commands came to.
TEST(ExitStatus, TheInteractivePromptKeepsZero) {
  Session s;
  s.platform.memory_line(ProgramOptions{}.com1).refuse_open("cannot be opened: gone");
  s.program.set_handler(CommandId::kSend, [&] {
    PortGuard guard(s.program.port());
    return false;
  });
  EXPECT_EQ(s.run("send\r"), 0);
  EXPECT_NE(s.output().find("?Not confirmed"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::testing
