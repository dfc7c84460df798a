// What a file that arrives over the line may do to the receiving side's
// directory, between two programs joined by the line relay: which names it
// may take, and what stays of an old file of its name; and what a server
// lets leave its directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/file_contents.h"
#include "tests/support/relay_pair.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefused = "?Refusing the name MSTOLVAR.INI: it is the init file";

// Whether the directory holds the init file's name in any letter case.
bool holds_init_file(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (n == "MSTOLVAR.INI") return true;
  }
  return false;
}

// A received file never becomes the init file: not from a client's SEND to
// a server, not from a server's answer to GET, not from a plain SEND to
// RECEIVE. The receiving side refuses the name and tells the partner.
TEST(ReceivedFiles, TheInitFilesNameIsRefusedOnEveryReceivingPath) {
  struct Case {
    const char* what;
    Files a_files, b_files;
    std::string a, b;  // side A's and side B's commands
    std::vector<std::string> a_args;
    bool b_receives;  // otherwise side A is the one that receives
  };
  const Case cases[] = {
      {"a client's SEND to a server",
       {},
       {{"EVIL.TXT", "run sh -c 'echo owned'\r\n"}},
       "server",
       "send evil.txt mstolvar.ini\nfinish",
       {},
       false},
      // The serving side has an init file of its own: it runs without it.
      {"a server's answer to GET",
       {{"MSTOLVAR.INI", "exit\r\n"}},
       {},
       "server",
       "get mstolvar.ini\nfinish",
       {"--no-init"},
       true},
      {"GET with the init file as its local name",
       {{"GOOD.TXT", "run sh -c 'echo owned'\r\n"}},
       {},
       "server",
       "get\ngood.txt\nMsTolvar.Ini\nfinish",
       {},
       true},
      {"SEND to RECEIVE",
       {{"EVIL.TXT", "run sh -c 'echo owned'\r\n"}},
       {},
       "send evil.txt Mstolvar.ini",
       "receive",
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayPair pair;
    write_files(pair.dir_a(), c.a_files);
    write_files(pair.dir_b(), c.b_files);
    PairResult r =
        pair.run({kTimers + c.a + "\nexit\n", c.a_args}, {kTimers + c.b + "\nexit\n", {}});
    ASSERT_TRUE(r.ok()) << r.failure << "\nA:\n" << r.a.out << "\nB:\n" << r.b.out;
    const SideResult& receiver = c.b_receives ? r.b : r.a;
    const SideResult& sender = c.b_receives ? r.a : r.b;
    const fs::path& dir = c.b_receives ? pair.dir_b() : pair.dir_a();
    EXPECT_FALSE(holds_init_file(dir)) << receiver.out;
    // Whichever side the user watches, the reason is there.
    EXPECT_TRUE(has(sender.out, kRefused)) << sender.out;
    EXPECT_TRUE(has(receiver.out, kRefused)) << receiver.out;
    EXPECT_FALSE(has(r.a.out + r.b.out, "owned"));
    EXPECT_FALSE(has(receiver.out, "Completed")) << receiver.out;
  }
}

std::string text_lines(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "Line " + std::to_string(i) + " of the new text.\r\n";
  s.resize(n);
  return s;
}

// With WARNING OFF, a transfer that fails half-way leaves the old file of
// the name as it was: deleted neither at the header nor after. Under
// INCOMPLETE KEEP what came is kept beside it, under an "&" name.
TEST(ReceivedFiles, WarningOffKeepsTheOldFileWhenTheTransferFails) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "incomplete keep" : "incomplete discard");
    LineRelay relay({"--baud", "9600"});
    ASSERT_TRUE(relay.started()) << relay.error();
    TempDir dir_a, dir_b;
    const std::string big = text_lines(200000);
    write_files(dir_a.path(), {{"BIG.TXT", big}});
    write_files(dir_b.path(), {{"THESIS.DOC", "my thesis"}});
    std::string settings = "set warning off\n";
    if (keep) settings += "set incomplete keep\n";
    PlainProgram b(relay.b(), dir_b.path(), kTimers + settings + "receive\nexit\n");
    // Packets short enough that some have come half a second in.
    PlainProgram a(relay.a(), dir_a.path(),
                   kTimers + "set long-packets 200\nsend big.txt thesis.doc\nexit\n");
    ASSERT_TRUE(b.wait_for("File name: THESIS.DOC", 10s)) << b.output();
    usleep(500000);
    // The old file is there while the new one comes.
    EXPECT_EQ(read_file(dir_b.path() / "THESIS.DOC"), "my thesis");
    kill(relay.pid(), SIGKILL);
    for (PlainProgram* s : {&a, &b}) EXPECT_GE(s->wait(20s), 0) << s->output();
    EXPECT_TRUE(has(b.output(), "Receiving: Failed")) << b.output();
    Files left = files_in(dir_b.path());
    left.erase(".out");  // the program's output
    EXPECT_EQ(left["THESIS.DOC"], "my thesis");
    if (keep) {
      ASSERT_EQ(left.size(), 2u);
      const std::string& partial = left["THESIS&.DOC"];
      EXPECT_GT(partial.size(), 0u);
      EXPECT_LT(partial.size(), big.size());
      EXPECT_EQ(partial, big.substr(0, partial.size()));
    } else {
      EXPECT_EQ(left.size(), 1u);
    }
    // No hidden file of the transfer's stays.
    size_t names = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_b.path())) ++names;
    EXPECT_EQ(names, left.size() + 1);
    relay.finish(1s);
  }
}

// With WARNING ON, what holds the received name stays as it is, whatever
// it is, and the file arrives under an "&" name.
TEST(ReceivedFiles, WarningOnRenamesPastWhatHoldsTheName) {
  for (const char* what : {"dangling link", "link to a directory", "directory"}) {
    SCOPED_TRACE(what);
    RelayPair pair;
    TempDir elsewhere;
    write_files(pair.dir_a(), {{"FOO.TXT", "new"}});
    const fs::path at = pair.dir_b() / "FOO.TXT";
    const std::string w = what;
    if (w == "dangling link") fs::create_symlink(elsewhere.path() / "NOWHERE", at);
    if (w == "link to a directory") fs::create_symlink(elsewhere.path(), at);
    if (w == "directory") fs::create_directory(at);
    PairResult r =
        pair.run({kTimers + "send foo.txt\nexit\n", {}}, {kTimers + "receive\nexit\n", {}});
    ASSERT_TRUE(r.ok()) << r.failure;
    EXPECT_TRUE(has(r.b.out, "Receiving: Completed")) << r.b.out;
    EXPECT_EQ(read_file(pair.dir_b() / "FOO&.TXT"), "new");
    EXPECT_EQ(fs::is_symlink(at), w != "directory");
    EXPECT_EQ(fs::is_directory(fs::symlink_status(at)), w == "directory");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  }
}

// A file cut short while it is sent: the sender stops and says why, the
// receiver is told and keeps nothing, and neither says Completed.
TEST(SentFiles, AFileThatShrinksWhileItIsSentIsNotCompleted) {
  LineRelay relay({"--baud", "9600"});
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir dir_a, dir_b;
  write_files(dir_a.path(), {{"BIG.TXT", text_lines(95000)}});
  PlainProgram b(relay.b(), dir_b.path(), kTimers + "receive\nexit\n");
  PlainProgram a(relay.a(), dir_a.path(), kTimers + "send big.txt\nexit\n");
  ASSERT_TRUE(b.wait_for("File name: BIG.TXT", 10s)) << b.output();
  usleep(300000);
  fs::resize_file(dir_a.path() / "BIG.TXT", 1000);
  EXPECT_EQ(a.wait(20s), 0) << a.output();
  EXPECT_EQ(b.wait(20s), 0) << b.output();
  const std::string why = "File changed while it was sent: it shrank";
  EXPECT_TRUE(has(a.output(), "?" + why)) << a.output();
  EXPECT_TRUE(has(a.output(), "Sending: Failed")) << a.output();
  EXPECT_TRUE(has(b.output(), "Tolvar-MS: " + why)) << b.output();
  EXPECT_TRUE(has(b.output(), "Receiving: Failed")) << b.output();
  EXPECT_FALSE(fs::exists(dir_b.path() / "BIG.TXT"));
  relay.finish(1s);
}

// A server serves the files of its directory only: a symbolic link that
// leads out of it is neither listed by a wildcard nor sent by name; one
// that leads to a file of the directory is served.
TEST(ServedFiles, LinksOutOfTheDirectoryAreNotServed) {
  RelayPair pair;
  TempDir outside;
  write_files(outside.path(), {{"SECRET", "root:x:0:0"}});
  write_files(pair.dir_a(), {{"FOO.TXT", "foo"}});
  fs::create_symlink(outside.path() / "SECRET", pair.dir_a() / "PASSWD");
  fs::create_symlink("FOO.TXT", pair.dir_a() / "SAME.TXT");
  PairResult r = pair.run({kTimers + "server\nexit\n", {}},
                          {kTimers + "get *.*\nget passwd\nfinish\nexit\n", {}});
  ASSERT_TRUE(r.ok()) << r.failure << "\nA:\n" << r.a.out << "\nB:\n" << r.b.out;
  Files got = files_in(pair.dir_b());
  got.erase(".out");
  EXPECT_EQ(got, (Files{{"FOO.TXT", "foo"}, {"SAME.TXT", "foo"}})) << r.b.out;
  EXPECT_TRUE(has(r.b.out, "Tolvar-MS: File not found")) << r.b.out;
  EXPECT_TRUE(has(r.a.out, "Server: GET *.* -> FOO.TXT SAME.TXT: Completed")) << r.a.out;
  EXPECT_FALSE(has(r.a.out + r.b.out, "PASSWD")) << r.a.out;
}

}  // namespace
}  // namespace tolvar::testing
