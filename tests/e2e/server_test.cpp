// One program in SERVER, the other its client, joined by the line relay,
// both in plain mode: what the client can fetch, send and ask, what the
// server refuses, how server mode ends, and the server's log of requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "tests/support/file_contents.h"
#include "tests/support/relay_pair.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

const Files kServerFiles = {
    {"FOO.TXT", "The file FOO.TXT.\r\n"},
    {"BAR.TXT", random_bytes(3000, 1)},
    {"D.DOC", "not a text"},
    {"SUB/X", "in a subdirectory"},
};

// Side A serves; side B runs the commands and then exits.
PairResult serve(RelayPair& pair, const std::string& client, const Files& client_files = {},
                 const std::string& server_settings = "", std::chrono::milliseconds timeout = 60s) {
  write_files(pair.dir_a(), kServerFiles);
  write_files(pair.dir_b(), client_files);
  SideRun a{kTimers + server_settings + "server\n", {}};
  SideRun b{kTimers + client + "\nexit\n", {}};
  return pair.run(a, b, timeout);
}

TEST(Server, ServesGetsAndSends) {
  struct Case {
    const char* what;
    std::string client;      // the client's commands, FINISH last
    Files client_files;      // on the client's side before
    Files fetched;           // what the client's side holds afterwards
    std::string server_log;  // a line the server printed
    std::string shown = "";  // in the client's output
  };
  const Case cases[] = {
      {"one file",
       "get foo.txt\nfinish",
       {},
       {{"FOO.TXT", kServerFiles.at("FOO.TXT")}},
       "Server: GET foo.txt -> FOO.TXT: Completed"},
      {"two prompts and a local name",
       "get\nBAR.TXT\nMINE.BIN\nfinish",
       {},
       {{"MINE.BIN", kServerFiles.at("BAR.TXT")}},
       "Server: GET BAR.TXT -> BAR.TXT: Completed"},
      {"a wildcard group",
       "get *.TXT\nfinish",
       {},
       {{"BAR.TXT", kServerFiles.at("BAR.TXT")}, {"FOO.TXT", kServerFiles.at("FOO.TXT")}},
       "Server: GET *.TXT -> BAR.TXT FOO.TXT: Completed"},
      {"a missing file",
       "get nope.txt\nfinish",
       {},
       {},
       "Server: GET nope.txt -> refused: Tolvar-MS: File not found",
       "Tolvar-MS: File not found"},
      {"a file sent beside one of its name goes under another",
       "send foo.txt\nfinish",
       {{"FOO.TXT", "the client's own"}},
       {{"FOO.TXT", "the client's own"}},
       "Server: SEND -> FOO&.TXT: Completed"},
      {"a file sent to the server",
       "send local.txt\nfinish",
       {{"LOCAL.TXT", "from the client"}},
       {{"LOCAL.TXT", "from the client"}},
       "Server: SEND -> LOCAL.TXT: Completed"},
      // A transfer that fails on the client's side (a directory holds the
      // name) leaves the server serving the next request.
      {"after a failed transfer",
       "set warning off\nget foo.txt\nget bar.txt\nfinish",
       {{"FOO.TXT/KEEP", "a directory in the way"}},
       {{"BAR.TXT", kServerFiles.at("BAR.TXT")}},
       "Server: GET bar.txt -> BAR.TXT: Completed",
       "?Unable to create file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayPair pair;
    PairResult r = serve(pair, c.client, c.client_files);
    ASSERT_TRUE(r.ok()) << r.failure << "\nserver:\n" << r.a.out << "\nclient:\n" << r.b.out;
    EXPECT_EQ(r.a.status, 0);
    EXPECT_EQ(r.b.status, 0);
    EXPECT_EQ(files_in(pair.dir_b()), c.fetched) << r.b.out;
    EXPECT_TRUE(has(r.a.out, c.server_log)) << r.a.out;
    EXPECT_TRUE(has(r.a.out, "Server: FINISH -> acknowledged")) << r.a.out;
    EXPECT_TRUE(has(r.b.out, c.shown)) << r.b.out;
    EXPECT_FALSE(has(r.b.out, "?Unable to tell host")) << r.b.out;
    if (std::string(c.what) == "a file sent to the server") {
      EXPECT_EQ(read_file(pair.dir_a() / "LOCAL.TXT"), "from the client");
    }
  }
}

// One partner's parameters hold for its own transfer only: after a client
// that sends with "&" as its control prefix, one with the defaults gets its
// CR LF and its '#' and '&' stored exactly.
TEST(Server, APartnersControlPrefixDoesNotReachTheNextOne) {
  RelayPair pair;
  const Files sent = {{"A.TXT", "first & one\r\n#\r\n"}, {"B.TXT", "one\r\nA#B&C\r\n##&&\r\n"}};
  PairResult r =
      serve(pair, "set send quote 38\nsend a.txt\nset send quote 35\nsend b.txt\nfinish", sent);
  ASSERT_TRUE(r.ok()) << r.failure << "\nserver:\n" << r.a.out << "\nclient:\n" << r.b.out;
  EXPECT_EQ(read_file(pair.dir_a() / "A.TXT"), sent.at("A.TXT"));
  EXPECT_EQ(read_file(pair.dir_a() / "B.TXT"), sent.at("B.TXT"));
  EXPECT_TRUE(has(r.a.out, "Server: SEND -> B.TXT: Completed")) << r.a.out;
}

// What the server does not do: each refused with its error packet, whose
// text the client shows, and no file leaves the directory.
TEST(Server, RefusesWhatItDoesNotServe) {
  RelayPair pair;
  PairResult r = serve(pair,
                       "remote host ls\nremote directory\nget /etc/passwd\nget ../X\nget SUB/X\n"
                       "get D:FOO.TXT\nfinish");
  ASSERT_TRUE(r.ok()) << r.failure << "\nserver:\n" << r.a.out << "\nclient:\n" << r.b.out;
  EXPECT_TRUE(has(r.b.out, "Tolvar-MS: Unknown server command")) << r.b.out;
  EXPECT_TRUE(has(r.b.out, "Tolvar-MS: Unknown generic command")) << r.b.out;
  EXPECT_EQ(count(r.b.out, "last error: Tolvar-MS: Illegal file name"), 4u) << r.b.out;
  EXPECT_TRUE(files_in(pair.dir_b()).empty());
  for (const char* line :
       {"Server: GET /etc/passwd -> refused: Tolvar-MS: Illegal file name",
        "Server: GET ../X -> refused: Tolvar-MS: Illegal file name",
        "Server: GET SUB/X -> refused: Tolvar-MS: Illegal file name",
        "Server: C packet -> refused: Tolvar-MS: Unknown server command",
        "Server: generic command D -> refused: Tolvar-MS: Unknown generic command"})
    EXPECT_TRUE(has(r.a.out, line)) << line << "\n" << r.a.out;
}

// REMOTE CWD's password goes over the line and is shown nowhere: not by
// the client as it is typed, not on either side's DEBUG lines (this server
// refuses CWD, so the client shows the refusal).
TEST(Server, CwdPasswordIsShownNowhere) {
  RelayPair pair;
  PairResult r = serve(pair, "set debug on\nremote cwd TEMP\ns3cret\nfinish", {}, "set debug on\n");
  ASSERT_TRUE(r.ok()) << r.failure << "\nserver:\n" << r.a.out << "\nclient:\n" << r.b.out;
  EXPECT_TRUE(has(r.b.out, "\n Password:\n")) << r.b.out;
  EXPECT_TRUE(has(r.b.out, "Tolvar-MS: Unknown generic command")) << r.b.out;
  EXPECT_TRUE(has(r.a.out, "Server: generic command C -> refused")) << r.a.out;
  for (const std::string* out : {&r.a.out, &r.b.out, &r.a.err, &r.b.err})
    EXPECT_FALSE(has(*out, "s3cret")) << *out;
  // Both DEBUG lines of the request show it masked.
  EXPECT_TRUE(has(r.b.out, "C$TEMP*******")) << r.b.out;
  EXPECT_TRUE(has(r.a.out, "C$TEMP*******")) << r.a.out;
}

TEST(Server, EndsOnFinishLogoutAndBye) {
  struct Case {
    const char* client;
    const char* server_log;
  };
  const Case cases[] = {
      {"finish", "Server: FINISH -> acknowledged"},
      {"logout", "Server: LOGOUT -> acknowledged"},
      // BYE ends the client too: what follows it never runs.
      {"bye\nstatus", "Server: LOGOUT -> acknowledged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    RelayPair pair;
    PairResult r = serve(pair, c.client);
    ASSERT_TRUE(r.ok()) << r.failure << "\nserver:\n" << r.a.out << "\nclient:\n" << r.b.out;
    EXPECT_EQ(r.a.status, 0);
    EXPECT_EQ(r.b.status, 0);
    EXPECT_TRUE(has(r.a.out, "Entering server mode")) << r.a.out;
    EXPECT_TRUE(has(r.a.out, c.server_log)) << r.a.out;
    EXPECT_FALSE(has(r.b.out, "?Unable to tell host")) << r.b.out;
    EXPECT_FALSE(has(r.b.out, "Block check used")) << r.b.out;
  }
}

// Through a line that corrupts a byte in a hundred, one server answers
// a hundred GETs of different files: whatever the client reports complete
// arrived byte for byte, and the server is still serving at the end.
TEST(Server, HundredGetsThroughFaults) {
  Files many;
  // Checks of type 3, so that a damaged packet is never taken for a good one.
  const std::string settings = "set block-check-type 3\nset send timeout 1\n";
  std::string client = settings;
  for (int i = 0; i < 100; ++i) {
    std::string name = "F" + std::to_string(i) + ".DAT";
    many[name] = random_bytes(10 + static_cast<size_t>(i) * 3, static_cast<uint32_t>(i + 10));
    client += "get " + name + "\n";
  }
  // A FINISH can lose all its tries on this line; the client asks again,
  // and the ones after an acknowledged FINISH find nobody, which is harmless.
  client += "finish\nfinish\nfinish";
  RelayPair pair({"--seed", "13", "--corrupt", "0.01"});
  write_files(pair.dir_a(), many);
  PairResult r = serve(pair, client, {}, settings, 280s);
  ASSERT_TRUE(r.ok()) << r.failure << "\nclient:\n" << r.b.out;
  EXPECT_GT(r.relay.count("a_to_b_corrupted") + r.relay.count("b_to_a_corrupted"), 0u);

  Files fetched = files_in(pair.dir_b());
  for (const auto& [name, content] : fetched) {
    ASSERT_TRUE(many.count(name)) << name;
    EXPECT_TRUE(content == many.at(name)) << name;
  }
  // A file can be complete although its transfer failed after it (at the
  // break), never the other way round.
  EXPECT_LE(count(r.b.out, "Receiving: Completed"), fetched.size()) << r.b.out;
  EXPECT_GT(fetched.size(), 20u) << r.b.out;
  // The server answered to the end: the last FINISH got through.
  EXPECT_TRUE(has(r.a.out, "Server: FINISH -> acknowledged")) << r.a.out;
}

}  // namespace
}  // namespace tolvar::testing
