// The exit status of a run of the program's command-line commands: what
// each command came to, and whether a line could be used. SEND and GET
// are stood in for through set_handler, ending as real ones do: through
// the transfer display, the line guard, a failure, a break; the others are
// the program's own.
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

// What is done to COM1's line before the run.
enum class LineState { kGood, kRefused, kVanishing };

int run_with(const std::string& tail, const Ending& send, const Ending& get = {},
             LineState line = LineState::kGood, std::string* output = nullptr) {
  ProgramOptions options;
  options.command_tail = tail;
  Session s(options);
  MemoryLine& com1 = s.platform.memory_line(options.com1);
  if (line == LineState::kRefused) com1.refuse_open("cannot be opened: gone");
  if (send)
    s.program.set_handler(CommandId::kSend, [&] { return s.program.comnd().confirm() && send(s); });
  if (get) s.program.set_handler(CommandId::kGet, [&] { return get(s); });
  if (line == LineState::kVanishing) {
    // Open at start-up; gone once STATUS has run.
    s.program.set_handler(CommandId::kStatus, [&] {
      com1.vanish("was lost: unplugged");
      return true;
    });
  }
  int status = s.run("");
  if (output != nullptr) *output = s.plain();
  return status;
}

TEST(ExitStatus, TellsWhatTheCommandLineCommandsCameTo) {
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
    LineState line;
    int status;
  };
  const Case cases[] = {
      {"completed", "send", completed, {}, LineState::kGood, 0},
      {"interrupted", "send", transfer_ending(Outcome::kInterrupted), {}, LineState::kGood, 1},
      {"failed", "send", transfer_ending(Outcome::kFailed), {}, LineState::kGood, 1},
      {"not confirmed (no such file)", "send", not_confirmed, {}, LineState::kGood, 1},
      {"a break while it ran", "send", interrupted_by_break, {}, LineState::kGood, 1},
      {"a failure before a success", "send, get", transfer_ending(Outcome::kFailed), completed,
       LineState::kGood, 1},
      {"a success before a failure", "get, send", transfer_ending(Outcome::kFailed), completed,
       LineState::kGood, 1},
      {"a line that cannot be used", "send", completed, {}, LineState::kRefused, 2},
      {"an unusable line outranks a failure", "get, send", completed, not_confirmed,
       LineState::kRefused, 2},
      {"an unusable line, whatever the command", "status", {}, {}, LineState::kRefused, 2},
      {"a command that did what it was asked", "status, set bell off", {}, {}, LineState::kGood,
       0},
      {"an invalid command", "sedn notes.txt", {}, {}, LineState::kGood, 1},
      {"an invalid command before a good one", "set foo, status", {}, {}, LineState::kGood, 1},
      {"a value out of range", "set send timeout 200", {}, {}, LineState::kGood, 1},
      {"a SET not confirmed", "set bell sometimes", {}, {}, LineState::kGood, 1},
      {"a command file not found", "take nothere.cmd", {}, {}, LineState::kGood, 1},
      {"a server whose line went away", "status, server", {}, {}, LineState::kVanishing, 1},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run_with(c.tail, c.send, c.get, c.line, &out), c.status) << c.what << "\n" << out;
  }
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
