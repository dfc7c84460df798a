// The server and client commands in the whole program, against a host
// that answers packets on the in-memory line.
#include "protocol/server_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "protocol/packet.h"
#include "protocol/send_init.h"
#include "tests/protocol/bytes.h"
#include "protocol/extension_setup.h"
#include "tests/support/session.h"

namespace tolvar::test {
namespace {

using tolvar::testing::MemoryLine;
using tolvar::testing::Session;

std::string packet(int seq, char type, std::string_view data) {
  std::array<uint8_t, kMaxPacket> out{};
  size_t n = build_packet({}, seq, static_cast<uint8_t>(type), bytes(data), 1, out);
  return text(std::span(out).first(n));
}

// The nine fields alone: what answers a partner that offers no extension.
std::string nine_fields() {
  Settings s;
  auto f = put_params(s, 1);
  return std::string(f.begin(), f.end());
}

// Our I packet's data: the nine fields and the extension's block, which a
// host that knows only the nine ignores.
std::string default_params() {
  Settings s;
  InitData d = init_data(s, 1, opening_block(s));
  return std::string(d.view().begin(), d.view().end());
}

// Collects each packet the program sends ("G L" for type and data) and
// answers it with what `answer` returns (nothing: silence).
class Host {
 public:
  using Answer = std::function<std::string(char type, std::string_view data)>;
  Host(MemoryLine& line, Answer answer) : line_(line), answer_(std::move(answer)) {
    line_.on_write([this](uint8_t c) { take(c); });
  }
  std::vector<std::string> got;

 private:
  void take(uint8_t c) {
    buf_ += static_cast<char>(c);
    if (c != '\r') return;
    ParsedPacket p = parse_packet(bytes(buf_), 1, '\r', 1);
    buf_.clear();
    if (p.status != ParsedPacket::Status::kOk) return;
    const auto type = static_cast<char>(p.type);
    std::string data = text(p.data);
    got.push_back(std::string(1, type) + " " + data);
    if (answer_) line_.host_send(answer_(type, data));
  }
  MemoryLine& line_;
  Answer answer_;
  std::string buf_;
};

MemoryLine& com1(Session& s) {
  return s.platform.memory_line(ProgramOptions{}.com1);
}

TEST(ServerCommands, ByeAgainstASilentServerStaysInTheProgram) {
  Session s;
  Host host(com1(s), nullptr);
  s.run("set timer on\rbye\r");
  EXPECT_EQ(host.got, std::vector<std::string>(5, "G L"));
  EXPECT_NE(s.plain().find("\n?Unable to tell host to logout"), std::string::npos);
  EXPECT_FALSE(s.program.exit_requested());
}

// Commands from the command line, so that no typed-ahead key ends a wait.
ProgramOptions with_commands(std::string tail) {
  ProgramOptions o;
  o.command_tail = std::move(tail);
  return o;
}

TEST(ServerCommands, ByeEndsTheProgramOnlyOnceAcknowledged) {
  Session s(with_commands("bye,status"));
  Host host(com1(s), [](char, std::string_view) { return packet(0, 'Y', ""); });
  s.run("");
  EXPECT_EQ(host.got, std::vector<std::string>{"G L"});
  EXPECT_EQ(s.plain().find("Block check used"), std::string::npos);  // STATUS never ran
}

TEST(ServerCommands, FinishAndLogoutShowWhatTheServerSays) {
  Session s(with_commands("finish,logout"));
  Host host(com1(s), [](char, std::string_view data) {
    return data == "F" ? packet(0, 'E', "Not a server") : packet(0, 'Y', "");
  });
  s.run("");
  EXPECT_EQ(host.got, (std::vector<std::string>{"G F", "G L"}));
  EXPECT_NE(s.plain().find("\nNot a server"), std::string::npos);
}

// SERVER forces REMOTE on while it serves and gives it back as it was.
TEST(ServerCommands, ServerGivesRemoteBackAsItWas) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote);
    Session session;
    MemoryLine& l = com1(session);
    bool remote_while_serving = false;
    int host_got_one = 0;
    // An init-info first, then FINISH once its answer has come.
    Host host(l, [&](char type, std::string_view) {
      remote_while_serving = session.program.settings().remote;
      return type == 'Y' && host_got_one++ == 0 ? packet(0, 'G', "F") : std::string();
    });
    l.host_send(packet(0, 'I', "~* @-#Y1~"));
    session.run(remote ? "set remote on\rserver\r" : "server\r");
    EXPECT_EQ(host.got, (std::vector<std::string>{"Y " + nine_fields(), "Y "}));
    EXPECT_TRUE(remote_while_serving);
    EXPECT_EQ(session.program.settings().remote, remote);
    EXPECT_NE(session.plain().find("Entering server mode\n"), std::string::npos);
  }
}

// The CWD password goes to the server and nowhere else: not echoed, not on
// the DEBUG lines, not on the screen, not left in the packet data area.
TEST(ServerCommands, CwdPasswordAppearsOnlyOnTheLine) {
  Session s(with_commands("set debug on,remote cwd TEMP,remote cwd"));
  Host host(com1(s), [](char type, std::string_view) {
    return type == 'I' ? packet(0, 'Y', "~* @-#Y1~") : packet(0, 'Y', "Now in TEMP");
  });
  s.run("s3cret\r");
  ASSERT_EQ(host.got.size(), 4u);
  EXPECT_EQ(host.got[1], "G C$TEMP&s3cret");
  EXPECT_EQ(host.got[3], "G C");
  const std::string out = s.output();
  EXPECT_EQ(out.find("s3cret"), std::string::npos);
  EXPECT_NE(out.find("C$TEMP*******"), std::string::npos);  // the DEBUG line
  EXPECT_NE(out.find("\n\r Password: "), std::string::npos);
  EXPECT_EQ(out.find(" Password: "), out.rfind(" Password: "));  // asked once only
  EXPECT_NE(out.find("Now in TEMP"), std::string::npos);
  for (int r = 0; r < Screen::kRows; ++r)
    EXPECT_EQ(s.console().screen().row_trimmed(r).find("s3cret"), std::string::npos);
}

TEST(ServerCommands, GetAsksForTheNamesWhenNoneIsTyped) {
  Session s;
  Host host(com1(s), [](char, std::string_view) { return packet(0, 'E', "No such file"); });
  s.run("get\r\rFOO.TXT\rMINE.TXT\r");
  EXPECT_EQ(host.got, std::vector<std::string>{"R FOO.TXT"});
  const std::string out = s.plain();
  size_t first = out.find("\n Remote Source File:\n");
  ASSERT_NE(first, std::string::npos);
  size_t second = out.find("\n Remote Source File: FOO.TXT\n", first + 1);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_NE(out.find("\n Local Destination File: MINE.TXT\n", second), std::string::npos);
}

TEST(ServerCommands, RemoteSubcommandsAndTheirHelp) {
  Session s(with_commands("remote host,remote directory *.TXT,remote space"));
  Host host(com1(s), [](char type, std::string_view) {
    return type == 'I' ? packet(0, 'Y', "~* @-#Y1~") : packet(0, 'Y', "");
  });
  s.run("");
  EXPECT_EQ(host.got,
            (std::vector<std::string>{"I " + default_params(), "C ", "I " + default_params(),
                                      "G D%*.TXT", "I " + default_params(), "G U"}));
  Session h;
  h.run("remote ?");
  EXPECT_NE(h.output().find("\r\nCWD connect to a directory\r\nDELETE a file\r\nDIRECTORY listing"
                            "\r\nHELP\r\nHOST command\r\nSPACE in a directory\r\nTYPE a file"),
            std::string::npos);
}

// A reply longer than one packet, announced with an X header, is typed on
// the screen by the receiver and stored nowhere.
TEST(ServerCommands, LongReplyIsTypedOnTheScreen) {
  Session s(with_commands("remote type NOTES.TXT"));
  int step = 0;
  Host host(com1(s), [&](char type, std::string_view) -> std::string {
    if (type == 'I') return packet(0, 'Y', "~* @-#Y1~");
    switch (step++) {
      case 0:
        return packet(0, 'X', "NOTES.TXT");
      case 1:
        return packet(1, 'D', "First line#M#J");
      case 2:
        return packet(2, 'D', "Second line#M#J");
      case 3:
        return packet(3, 'Z', "");
      case 4:
        return packet(4, 'B', "");
      default:
        return "";
    }
  });
  s.run("");
  EXPECT_EQ(host.got, (std::vector<std::string>{"I " + default_params(), "G T)NOTES.TXT", "Y ",
                                                "Y ", "Y ", "Y ", "Y "}));
  const std::string out = s.plain();
  EXPECT_NE(out.find("NOTES.TXT\n"), std::string::npos) << out;
  EXPECT_NE(out.find("First line\nSecond line\n"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s.platform.drive_c()) / "NOTES.TXT"));
}

}  // namespace
}  // namespace tolvar::test

namespace tolvar::test {
namespace {

// A signal that ends the program while a file is received, by the server
// or by RECEIVE: the half-received file is handled as INCOMPLETE says
// before the end, and under KEEP it holds every byte acknowledged, also
// those not yet written out as a whole record.
TEST(ServerCommands, TerminationWhileReceivingFollowsIncomplete) {
  for (const char* command : {"server", "receive"}) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(command) + (keep ? " keep" : " discard"));
      Session s;
      MemoryLine& l = com1(s);
      int answers = 0;
      const std::string data(80, 'a');
      Host host(l, [&](char type, std::string_view) -> std::string {
        if (type != 'Y') return {};
        switch (++answers) {
          case 1:
            return packet(1, 'F', "PART.TXT");
          case 2:
            return packet(2, 'D', data);
          case 3:
            return packet(3, 'D', data);
          default:
            s.platform.terminate(143);  // SIGTERM after 160 bytes acknowledged
        }
      });
      l.host_send(packet(0, 'S', "~* @-#Y1~"));
      const std::string incomplete = keep ? "set incomplete keep\r" : "set incomplete discard\r";
      EXPECT_THROW(s.run(incomplete + command + "\r"), testing::TestPlatform::Terminated);
      const std::filesystem::path part = std::filesystem::path(s.platform.drive_c()) / "PART.TXT";
      ASSERT_EQ(std::filesystem::exists(part), keep);
      if (keep) {
        EXPECT_EQ(std::filesystem::file_size(part), 160u);
      }
    }
  }
}

}  // namespace
}  // namespace tolvar::test

namespace tolvar::test {
namespace {

// Ctrl-C (SIGINT) while the server sends a file ends server mode, wherever
// in the transfer it comes, also when it comes as a packet goes out and the
// answer to it is already waiting.
TEST(ServerCommands, InterruptWhileServingAGetEndsServerMode) {
  for (auto [at, answered] : {std::pair{'S', false},
                              {'F', false},
                              {'D', false},
                              {'Z', false},
                              {'S', true},
                              {'D', true}}) {
    SCOPED_TRACE(std::string(1, at) + (answered ? " answered" : ""));
    Session s;
    MemoryLine& l = com1(s);
    bool broken = false;
    bool asked = false;
    int after_break = 0;
    int host_packets = 0;
    int acks = 0;
    Host host(l, [&](char type, std::string_view) -> std::string {
      if ((broken && ++after_break > 40) || host_packets++ > 400)
        s.platform.terminate(99);   // still serving
      if (!asked && type == 'N') {  // the idle server's NAK: the request
        asked = true;
        return packet(0, 'R', "A.TXT");
      }
      if (broken || type == 'E' || type == 'N') return {};
      if (type == at) {
        broken = true;
        s.platform.send_break();
        if (!answered) return {};
      }
      // The server's packets come in order: S 0, F 1, D 2, Z 3.
      return packet(acks++, 'Y', type == 'S' ? "~* @-#Y1~" : "");
    });
    std::ofstream(std::filesystem::path(s.platform.drive_c()) / "A.TXT") << "some text\r\n";
    int status = -1;
    EXPECT_NO_THROW(status = s.run("set timer on\rserver\r")) << s.plain();
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace tolvar::test
