// SEND on one program, RECEIVE on another, joined by the line relay: what
// arrives, under which names, and how a transfer ends when things go wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/relay_pair.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

std::string bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string text_lines(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += "Line " + std::to_string(i) + " of the text, with some words in it.\r\n";
  s.resize(n);
  return s;
}

struct Run {
  Files a_files;  // on side A (the sender) before the run
  Files b_files;  // on side B before the run
  std::string a_commands;
  std::string b_commands;
};

// Side A sends, side B receives; both exit after their commands.
PairResult run_pair(RelayPair& pair, const Run& run, std::chrono::milliseconds timeout = 60s) {
  write_files(pair.dir_a(), run.a_files);
  write_files(pair.dir_b(), run.b_files);
  SideRun a{kTimers + run.a_commands + "\nexit\n", {}};
  SideRun b{kTimers + run.b_commands + "\nexit\n", {}};
  return pair.run(a, b, timeout);
}

void expect_completed(const PairResult& r) {
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_TRUE(has(r.a.out, "Completed")) << "sender:\n" << r.a.out;
  EXPECT_TRUE(has(r.b.out, "Completed")) << "receiver:\n" << r.b.out;
  EXPECT_EQ(r.a.status, 0);
  EXPECT_EQ(r.b.status, 0);
}

TEST(Transfer, SendsWhatIsAskedFor) {
  struct Case {
    const char* what;
    Files a_files;
    std::string send;
    Files arrived;  // exactly what side B holds afterwards
  };
  const Case cases[] = {
      {"one file",
       {{"FOO.TXT", text_lines(1000)}},
       "send foo.txt",
       {{"FOO.TXT", text_lines(1000)}}},
      {"a wildcard group",
       {{"A.TXT", "a\r\n"}, {"b.txt", "bb\r\n"}, {"C.TXT", "ccc"}, {"D.DOC", "no"}},
       "send *.TXT",
       {{"A.TXT", "a\r\n"}, {"B.TXT", "bb\r\n"}, {"C.TXT", "ccc"}}},
      {"an empty file", {{"EMPTY.TXT", ""}}, "send empty.txt", {{"EMPTY.TXT", ""}}},
      {"no extension", {{"README", "read me"}}, "send readme", {{"README", "read me"}}},
      {"an as-name", {{"FOO.TXT", "x"}}, "send foo.txt other.dat", {{"OTHER.DAT", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayPair pair;
    PairResult r = run_pair(pair, {c.a_files, {}, c.send, "receive"});
    expect_completed(r);
    EXPECT_EQ(files_in(pair.dir_b()), c.arrived);
  }
}

// Each block-check type with and without parity; ctest runs them side by side.
class BinaryFiles : public ::testing::TestWithParam<std::tuple<int, const char*>> {};

TEST_P(BinaryFiles, ArriveByteIdentical) {
  const auto [check, parity] = GetParam();
  Files binaries;
  const size_t sizes[] = {0, 1, 127, 128, 129, 300, 100000};
  for (size_t i = 0; i < std::size(sizes); ++i)
    binaries["F" + std::to_string(sizes[i]) + ".BIN"] = bytes(sizes[i], static_cast<uint32_t>(i));
  binaries["RANDOM.BIN"] = bytes(1 << 20, 99);
  RelayPair pair;
  std::string set =
      "set block-check-type " + std::to_string(check) + "\nset parity " + parity + "\n";
  PairResult r = run_pair(pair, {binaries, {}, set + "send *.bin", set + "receive"}, 110s);
  expect_completed(r);
  EXPECT_TRUE(files_in(pair.dir_b()) == binaries);
}

INSTANTIATE_TEST_SUITE_P(Transfer, BinaryFiles,
                         ::testing::Combine(::testing::Values(1, 2, 3),
                                            ::testing::Values("none", "even")),
                         [](const auto& info) {
                           return "Check" + std::to_string(std::get<0>(info.param)) + "Parity" +
                                  std::get<1>(info.param);
                         });

TEST(Transfer, ReceivedNames) {
  struct Case {
    const char* what;
    Files a_files;
    Files b_before;
    std::string send;
    std::string receive;
    std::set<std::string> new_names;  // the files side B gained
    std::string shown = "";           // in the receiver's output
    std::string outside = "";         // relative to the drive: must not come into being
  };
  const Case cases[] = {
      {"lower case on disk", {{"foo.txt", "f"}}, {}, "send foo.txt", "receive", {"FOO.TXT"}},
      {"a second dot", {{"X", "x"}}, {}, "send x a.b.c", "receive", {"A.BXC"}, "A.B.C AS A.BXC"},
      {"too long", {{"X", "x"}}, {}, "send x VERYLONGNAME.TEXT", "receive", {"VERYLONG.TEX"}},
      {"taken once",
       {{"README", "new"}},
       {{"README", "old"}},
       "send readme",
       "receive",
       {"README&"}},
      {"taken twice",
       {{"README", "new"}},
       {{"README", "old"}, {"README&", "old"}},
       "send readme",
       "receive",
       {"README&&"}},
      {"a full name taken",
       {{"ABCDEFGH.TXT", "new"}},
       {{"ABCDEFGH.TXT", "old"}},
       "send abcdefgh.txt",
       "receive",
       {"ABCDEFG&.TXT"}},
      {"a local name for the first file only",
       {{"ONE.TXT", "1"}, {"TWO.TXT", "2"}},
       {},
       "send *.txt",
       "receive new.txt",
       {"NEW.TXT", "TWO.TXT"}},
      {"a relative path", {{"X", "x"}}, {}, "send x ../X", "receive", {"X.XXX"}, "", "../X"},
      {"an absolute path",
       {{"X", "x"}},
       {},
       "send x /ETC/PASSWD",
       "receive",
       {"XETCXPAS"},
       "",
       "/ETC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayPair pair;
    fs::path outside = c.outside.empty() ? fs::path() : pair.dir_b() / c.outside;
    if (c.outside.starts_with("/")) outside = c.outside;
    const bool was_there = !outside.empty() && fs::exists(outside);
    PairResult r = run_pair(pair, {c.a_files, c.b_before, c.send, c.receive});
    expect_completed(r);
    Files after = files_in(pair.dir_b());
    std::set<std::string> gained;
    for (const auto& [name, content] : after) {
      if (c.b_before.count(name)) {
        EXPECT_EQ(content, c.b_before.at(name)) << name << " was changed";
      } else {
        gained.insert(name);
      }
    }
    EXPECT_EQ(gained, c.new_names);
    if (!c.shown.empty()) {
      EXPECT_TRUE(has(r.b.out, c.shown)) << r.b.out;
    }
    if (!outside.empty() && !was_there) {
      EXPECT_FALSE(fs::exists(outside)) << outside;
    }
  }
}

TEST(Transfer, EndOfFileControlZ) {
  RelayPair pair;
  Files sent = {{"F128.BIN", bytes(128, 1)}, {"F100.BIN", bytes(100, 2)}, {"EMPTY.BIN", ""}};
  PairResult r = run_pair(pair, {sent, {}, "send *.bin", "set eof ctrl-z\nreceive"});
  expect_completed(r);
  Files got = files_in(pair.dir_b());
  for (const auto& [name, content] : sent) EXPECT_EQ(got[name], content + "\x1a") << name;
}

// The retry count of the final status line ("..., retries: 3, ...").
int retries_shown(const std::string& out) {
  size_t at = out.rfind("retries: ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 9);
}

TEST(Transfer, SeededFaultsNeverGiveACompletedFileThatDiffers) {
  Files sent = {{"TEXT.TXT", text_lines(4000)}, {"DATA.BIN", bytes(4000, 5)}};
  // Short packets, so that a packet gets through often enough for some
  // transfers to complete; some give up, and must say so.
  const std::string set =
      "set block-check-type 3\nset receive packet-length 40\nset send timeout 1\n";
  int completed = 0;
  for (uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(seed);
    RelayPair pair({"--seed", std::to_string(seed), "--drop", "0.002", "--corrupt", "0.002",
                    "--duplicate", "0.001"});
    PairResult r = run_pair(pair, {sent, {}, set + "send *.*", set + "receive"}, 100s);
    ASSERT_TRUE(r.ok()) << r.failure;
    EXPECT_GT(r.relay.count("a_to_b_dropped") + r.relay.count("a_to_b_corrupted"), 0u);
    if (has(r.b.out, "Completed")) {
      ++completed;
      EXPECT_TRUE(files_in(pair.dir_b()) == sent);
      EXPECT_GT(retries_shown(r.b.out), 0) << r.b.out;
    } else {
      EXPECT_TRUE(has(r.b.out, "Failed")) << r.b.out;
      EXPECT_TRUE(has(r.a.out, "Failed") || has(r.a.out, "Completed")) << r.a.out;
    }
  }
  EXPECT_GT(completed, 0);
}

TEST(Transfer, SilentPartnerEndsAfterItsRetries) {
  RelayPair pair;
  write_files(pair.dir_a(), {{"FOO.TXT", "x"}});
  // Side B never receives: the sender's Send-Init goes unanswered.
  SideRun a{kTimers + "set send timeout 1\nsend foo.txt\nexit\n", {}};
  SideRun b{"", {}};
  PairResult r = pair.run(a, b, 40s);
  EXPECT_TRUE(has(r.a.out, "Failed")) << r.a.out;
  EXPECT_TRUE(has(r.a.out, "?Unable to receive an acknowledgment from the host")) << r.a.out;
  EXPECT_FALSE(r.a.killed);
}

// A real line's pace: what the transfer costs beyond the characters that
// cross, and what the two programs cost in processor time meanwhile. The
// figures are printed; the test checks only that the file arrived.
TEST(Transfer, PacedAt9600Baud) {
  LineRelay relay({"--baud", "9600"});
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir dir_a, dir_b;
  const std::string text = text_lines(20 * 1024);
  write_files(dir_a.path(), {{"PACED.TXT", text}});
  auto start = std::chrono::steady_clock::now();
  PlainProgram b(relay.b(), dir_b.path(), kTimers + "receive\nexit\n");
  PlainProgram a(relay.a(), dir_a.path(), kTimers + "send paced.txt\nexit\n");
  a.close_input();
  b.close_input();
  ASSERT_EQ(a.wait(90s), 0) << a.output();
  ASSERT_EQ(b.wait(10s), 0) << b.output();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(has(a.output(), "Sending: Completed")) << a.output();
  EXPECT_EQ(read_file(dir_b.path() / "PACED.TXT"), text);
  RelayReport report = relay.finish();
  uint64_t chars = report.count("a_to_b_out") + report.count("b_to_a_out");
  double line_time = static_cast<double>(chars) / 960.0;
  std::printf(
      "9600 baud, 20 KiB text: %llu characters crossed (%llu A to B, %llu B to A), %.2f s at "
      "960 per second; the run took %.2f s (%+.1f%%); processor time: sender %.3f s (%.2f%%), "
      "receiver %.3f s (%.2f%%)\n",
      static_cast<unsigned long long>(chars),
      static_cast<unsigned long long>(report.count("a_to_b_out")),
      static_cast<unsigned long long>(report.count("b_to_a_out")), line_time, elapsed,
      100.0 * (elapsed - line_time) / line_time, a.cpu_seconds(), 100.0 * a.cpu_seconds() / elapsed,
      b.cpu_seconds(), 100.0 * b.cpu_seconds() / elapsed);
}

// On a paced line the waits go by the packets' lengths; lost, changed and
// doubled characters (a packet shorter or longer than its LEN says), with
// parity on the line, still end in the same files.
TEST(Transfer, PacedLineWithFaultsAndParity) {
  RelayPair pair({"--baud", "9600", "--seed", "11", "--drop", "0.001", "--corrupt", "0.001",
                  "--duplicate", "0.001"});
  const std::string set = "set parity even\nset block-check-type 3\nset send timeout 1\n";
  Files sent = {{"TEXT.TXT", text_lines(3000)}, {"DATA.BIN", bytes(1500, 8)}};
  PairResult r = run_pair(pair, {sent, {}, set + "send *.*", set + "receive"}, 100s);
  expect_completed(r);
  EXPECT_TRUE(files_in(pair.dir_b()) == sent);
  EXPECT_GT(r.relay.count("a_to_b_dropped") + r.relay.count("a_to_b_corrupted") +
                r.relay.count("a_to_b_duplicated"),
            0u)
      << r.relay.text;
}

TEST(Transfer, InterruptInAScriptIsControlC) {
  // No timer: the receiver would wait for ever. SIGINT ends the transfer at
  // once, with one NAK to the partner; the typed-ahead lines still run.
  LineRelay relay;
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir dir;
  PlainProgram b(relay.b(), dir.path(), "receive\nshow debug\nexit\n");
  ASSERT_TRUE(b.wait_for("Tolvar-MS>receive", 5s)) << b.output();
  usleep(500000);  // into the transfer's wait
  b.signal(SIGINT);
  EXPECT_EQ(b.wait(10s), 0) << b.output();
  EXPECT_TRUE(has(b.output(), "Receiving: Failed")) << b.output();
  EXPECT_TRUE(has(b.output(), "Tolvar-MS>show debug")) << b.output();
  RelayReport report = relay.finish();
  // SOH, LEN, SEQ, N, check, CR.
  EXPECT_EQ(report.count("b_to_a_in"), 6u) << report.text;
}

TEST(Transfer, LineThatVanishesEndsTheTransfer) {
  LineRelay relay({"--baud", "9600"});
  ASSERT_TRUE(relay.started()) << relay.error();
  TempDir dir_a, dir_b;
  write_files(dir_a.path(), {{"BIG.TXT", text_lines(200000)}});
  PlainProgram b(relay.b(), dir_b.path(), kTimers + "receive\nshow debug\nexit\n");
  PlainProgram a(relay.a(), dir_a.path(), kTimers + "send big.txt\nshow debug\nexit\n");
  ASSERT_TRUE(b.wait_for("File name: BIG.TXT", 10s)) << b.output();
  usleep(500000);
  kill(relay.pid(), SIGKILL);
  for (PlainProgram* s : {&a, &b}) {
    EXPECT_EQ(s->wait(20s), 0) << s->output();
    std::string out = s->output();
    EXPECT_TRUE(has(out, "?COM1 line /dev/")) << out;
    EXPECT_TRUE(has(out, "Failed")) << out;
    // The program went on to the next command.
    EXPECT_TRUE(has(out, "Tolvar-MS>show debug")) << out;
  }
  // The partial file went, as INCOMPLETE DISCARD says.
  EXPECT_FALSE(fs::exists(dir_b.path() / "BIG.TXT"));
  relay.finish(1s);
}

TEST(Transfer, DiskThatFillsEndsTheTransfer) {
  RelayPair pair;
  if (mount("tmpfs", pair.dir_b().c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small tmpfs here: " << strerror(errno);
  PairResult r = run_pair(pair, {{{"BIG.BIN", bytes(300000, 3)}}, {}, "send big.bin", "receive"});
  Files left = files_in(pair.dir_b());
  umount2(pair.dir_b().c_str(), MNT_DETACH);
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_TRUE(has(r.b.out, "?Disk full")) << r.b.out;
  EXPECT_TRUE(has(r.b.out, "Receiving: Failed")) << r.b.out;
  EXPECT_TRUE(has(r.a.out, "Sending: Failed")) << r.a.out;
  EXPECT_TRUE(has(r.a.out, "?Unable to receive data")) << r.a.out;
  EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace tolvar::testing

namespace tolvar::testing {
namespace {

// Two copies agree on long packets and the clean 8-bit line, and STATUS
// tells it; with either side's extension off they speak the described
// protocol, with the characters its prefixes cost. The file is whole
// either way.
TEST(Transfer, TwoCopiesAgreeOnTheExtensionUnlessOneIsOff) {
  struct Case {
    const char* what;
    std::string a_set, b_set;
    const char* agreed;
    double most_chars_per_byte, least_chars_per_byte;
  };
  const Case cases[] = {
      {"both on", "", "", "long packets up to 4096, clean 8-bit line", 1.06, 0},
      {"receiver off", "", "set transfer-extension off\n", "nothing of the extension", 10, 1.2},
      {"sender off", "set transfer-extension off\n", "", "nothing of the extension", 10, 1.2},
      {"shorter long packets", "set long-packets 1000\n", "", "long packets up to 1000, clean 8-bit line",
       1.08, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayPair pair;
    Files sent = {{"DATA.BIN", bytes(30000, 5)}};
    PairResult r = run_pair(pair, {sent, {}, c.a_set + "send data.bin\nstatus", c.b_set + "receive\nstatus"});
    expect_completed(r);
    EXPECT_TRUE(files_in(pair.dir_b()) == sent);
    for (const std::string* out : {&r.a.out, &r.b.out})
      EXPECT_TRUE(has(*out, std::string("Last exchange agreed: ") + c.agreed)) << *out;
    const double per_byte = static_cast<double>(r.relay.count("a_to_b_out")) / 30000;
    EXPECT_LT(per_byte, c.most_chars_per_byte);
    EXPECT_GT(per_byte, c.least_chars_per_byte);
  }
}

}  // namespace
}  // namespace tolvar::testing
