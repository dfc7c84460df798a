// The built line relay between two ends that the test opens as a program
// opens its serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/relay_pair.h"

namespace tolvar::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The generator's sequence is fixed by the standard, so a seed gives the same text on every run.
// Each byte is the low 8 bits of a draw, so any value can occur, 0 and the packet characters among
// them.
std::string random_text(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A program's end of the line: the slave opened as a serial line is.
class End {
 public:
  explicit End(const std::string& path) { open(path); }
  ~End() { close(); }
  void open(const std::string& path) {
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal. O_NONBLOCK makes
    // reads and writes return at once, which leaves all the waiting to poll and its time limits.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    struct termios t;
    tcgetattr(fd_, &t);
    // Without raw mode the terminal would echo what arrives back to the sender, hold input until a
    // line ends and turn CR into NL, and the byte comparisons would fail.
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // The reset lets the destructor run after an explicit close() without closing a descriptor
    // number that may by then belong to something else.
    fd_ = -1;
  }
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  void write_all(const std::string& s) {
    size_t done = 0;
    // A write may take only part of the text. When the line takes nothing, poll waits up to 10 s
    // for room; the ASSERT then leaves this method only, and the calling test goes on.
    while (done < s.size()) {
      ssize_t put = ::write(fd_, s.data() + done, s.size() - done);
      if (put > 0) {
        done += static_cast<size_t>(put);
      } else {
        struct pollfd p = {fd_, POLLOUT, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0) << "the line took no more";
      }
    }
  }
  // Reads until `done` says the text is complete (or 20 s have passed),
  // then whatever else comes within `after`.
  template <typename Done>
  std::string read_until(Done done, std::chrono::milliseconds after = 50ms) {
    std::string got;
    Clock::time_point until = Clock::now() + 20s;
    bool complete = false;
    while (Clock::now() < until) {
      // Once `done` has held it is not asked again, and the wait drops from 100 ms to `after`.
      // Each arriving piece starts that wait anew, so the loop ends at the first gap of that
      // length.
      complete = complete || done(got);
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, complete ? static_cast<int>(after.count()) : 100) <= 0) {
        if (complete) break;
        continue;
      }
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // The next n bytes, and any more that follow at once.
  std::string read(size_t n) {
    // Surplus bytes are returned too, so comparing the result with the expected text also catches
    // a relay that sends too much.
    return read_until([n](const std::string& got) { return got.size() >= n; });
  }
  // Until nothing more has come for `quiet`.
  std::string read_until_quiet(std::chrono::milliseconds quiet) {
    // The text counts as complete from the start, so this returns after one quiet gap even if
    // nothing ever came.
    return read_until([](const std::string&) { return true; }, quiet);
  }
  // Reads n bytes and the time each one was seen.
  std::vector<Clock::time_point> arrivals(size_t n, std::string& got) {
    std::vector<Clock::time_point> at;
    Clock::time_point until = Clock::now() + 30s;
    while (got.size() < n && Clock::now() < until) {
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[256];
      ssize_t r = ::read(fd_, buf, sizeof buf);
      Clock::time_point now = Clock::now();
      // Bytes of one read share one time, taken after the read. A slow test machine can therefore
      // only make a byte look later, which cannot break a check for the earliest arrival. On a
      // timeout both results are short, so check `got` before indexing the times.
      for (ssize_t i = 0; i < r; ++i) at.push_back(now);
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return at;
  }

 private:
  int fd_ = -1;
};

// Sends `to_b` from A and `to_a` from B at the same time; what each received.
std::pair<std::string, std::string> exchange(End& a, End& b, const std::string& to_b,
                                             const std::string& to_a) {
  std::string at_b, at_a;
  size_t sent_b = 0, sent_a = 0;
  Clock::time_point until = Clock::now() + 60s;
  // Writing and reading share one loop because the relay stops taking bytes when its queue is
  // full: sending a whole mebibyte before reading any would stall.
  while ((at_b.size() < to_b.size() || at_a.size() < to_a.size()) && Clock::now() < until) {
    struct pollfd p[2] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
    // Writability is asked for only while there is something left to send. Otherwise a line with
    // room would make poll return at once, and the loop would spin.
    if (sent_b < to_b.size()) p[0].events |= POLLOUT;
    if (sent_a < to_a.size()) p[1].events |= POLLOUT;
    if (poll(p, 2, 1000) <= 0) continue;
    char buf[8192];
    // Each end sends one text and collects the other: A writes to_b and gathers at_a, B writes
    // to_a and gathers at_b.
    struct Way {
      End& end;
      short revents;
      const std::string& out;
      size_t& sent;
      std::string& in;
    } ways[2] = {{a, p[0].revents, to_b, sent_b, at_a}, {b, p[1].revents, to_a, sent_a, at_b}};
    for (Way& w : ways) {
      if ((w.revents & POLLOUT) && w.sent < w.out.size()) {
        ssize_t put = ::write(w.end.fd(), w.out.data() + w.sent,
                              std::min<size_t>(4096, w.out.size() - w.sent));
        if (put > 0) w.sent += static_cast<size_t>(put);
      }
      if (w.revents & POLLIN) {
        ssize_t got = ::read(w.end.fd(), buf, sizeof buf);
        if (got > 0) w.in.append(buf, static_cast<size_t>(got));
      }
    }
  }
  return {at_b, at_a};
}

TEST(LineRelay, PassesAMebibyteBothWaysIntact) {
  LineRelay relay;
  ASSERT_TRUE(relay.started()) << relay.error();
  End a(relay.a()), b(relay.b());
  ASSERT_TRUE(a.is_open() && b.is_open());
  // A mebibyte is 16 times the 64 KiB queue of an unpaced direction, so the relay has to hold the
  // writers back. Different seeds make swapped directions show up.
  const std::string to_b = random_text(1 << 20, 1), to_a = random_text(1 << 20, 2);
  auto [at_b, at_a] = exchange(a, b, to_b, to_a);
  // Comparing inside EXPECT_TRUE keeps a failure from printing a mebibyte of binary; the size is
  // enough to tell loss from change.
  EXPECT_TRUE(at_b == to_b) << at_b.size() << " bytes arrived at B";
  EXPECT_TRUE(at_a == to_a) << at_a.size() << " bytes arrived at A";

  RelayReport report = relay.finish();
  EXPECT_EQ(report.status, 0) << report.text;
  EXPECT_EQ(report.end(), "signal");
  for (const char* key : {"a_to_b_in", "a_to_b_out", "b_to_a_in", "b_to_a_out"})
    EXPECT_EQ(report.count(key), 1u << 20) << key;
  EXPECT_EQ(report.count("a_to_b_dropped"), 0u);
  EXPECT_NE(report.text.find("A to B: 1048576 bytes in, 1048576 out, 0 dropped"), std::string::npos)
      << report.text;
}

TEST(LineRelay, PacedBytesTakeTheirCharacterTimeAlsoAfterIdleTime) {
  LineRelay relay({"--baud", "9600"});
  ASSERT_TRUE(relay.started()) << relay.error();
  End a(relay.a()), b(relay.b());
  // One character is 10 bits, so about 1.04 ms at 9600 baud, and a burst of 120 takes 125 ms.
  const double ct = 10.0 / 9600;
  // Byte k of a burst cannot arrive before k character times after the
  // burst was written; a relay that caught up after idle time would
  // deliver the second burst at once.
  for (int burst = 0; burst < 2; ++burst) {
    const size_t n = 120;
    std::string got;
    Clock::time_point written = Clock::now();
    a.write_all(std::string(n, static_cast<char>('a' + burst)));
    std::vector<Clock::time_point> at = b.arrivals(n, got);
    ASSERT_EQ(got, std::string(n, static_cast<char>('a' + burst)));
    for (size_t k = 0; k < n; ++k) {
      double since = std::chrono::duration<double>(at[k] - written).count();
      // The bound is loose by 5 percent and by one character: byte 119 is due 125 ms after the
      // write, and the check asks for at least 117.8 ms.
      ASSERT_GE(since, 0.95 * ct * static_cast<double>(k)) << "burst " << burst << " byte " << k;
    }
    // A relay that saved up unused slots would have 288 of them here, more than the 120 bytes of
    // the next burst.
    if (burst == 0) usleep(300000);  // idle: 288 character times
  }
  RelayReport report = relay.finish();
  EXPECT_EQ(report.count("a_to_b_out"), 240u);
}

TEST(LineRelay, SeededFaultsRepeatAndAreCounted) {
  // The default start-of-packet character is one of 256 byte values, so it turns up about 78 times
  // in 20000 random bytes. That gives packet drops something to act on.
  const std::string sent = random_text(20000, 7);
  auto run = [&sent](const std::string& seed) {
    LineRelay relay({"--seed", seed, "--a-to-b-drop", "0.01", "--a-to-b-corrupt", "0.01",
                     "--a-to-b-duplicate", "0.01", "--a-to-b-drop-packet", "0.05"});
    // The lambda returns a string, so it must use EXPECT: an ASSERT needs a void function.
    EXPECT_TRUE(relay.started()) << relay.error();
    End a(relay.a()), b(relay.b());
    a.write_all(sent);
    // Faults change the length, so the end can only be told by silence.
    std::string got = b.read_until_quiet(500ms);
    RelayReport report = relay.finish();
    EXPECT_EQ(report.count("a_to_b_in"), sent.size());
    EXPECT_EQ(report.count("a_to_b_out"), got.size());
    EXPECT_EQ(report.count("a_to_b_queued"), 0u);
    // Corrupted bytes still arrive and have no part in the sum. For example, 20000 in, 200
    // dropped, 500 lost in packets and 190 doubled leave 19490 out.
    EXPECT_EQ(report.count("a_to_b_in") - report.count("a_to_b_dropped") -
                  report.count("a_to_b_packet_bytes_dropped") + report.count("a_to_b_duplicated"),
              got.size());
    for (const char* key :
         {"a_to_b_dropped", "a_to_b_corrupted", "a_to_b_duplicated", "a_to_b_packets_dropped"})
      EXPECT_GT(report.count(key), 0u) << key;
    EXPECT_EQ(report.values["seed"], seed);
    return got;
  };
  std::string first = run("12345");
  EXPECT_TRUE(run("12345") == first) << "the same seed gave other faults";
  EXPECT_FALSE(run("54321") == first);
}

TEST(LineRelay, DroppedPacketsAreWholeAndTheFramingIsSettable) {
  struct Case {
    std::vector<std::string> options;
    char sop, eol;
  };
  // The second case gives one character in decimal and one in hexadecimal, so both ways of writing
  // a code are tried.
  const Case cases[] = {
      {{"--drop-packet", "0.5"}, '\x01', '\r'},
      {{"--drop-packet", "0.5", "--start-of-packet", "30", "--end-of-line", "0x0a"}, '\x1e', '\n'},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--seed", "3"});
    LineRelay relay(options);
    ASSERT_TRUE(relay.started()) << relay.error();
    End a(relay.a()), b(relay.b());
    std::string sent;
    const int packets = 100;
    for (int i = 0; i < packets; ++i)
      sent += c.sop + ("packet " + std::to_string(i)) + c.eol + "~";  // "~" lies between packets
    b.write_all(sent);
    // The bytes between packets are never dropped: all of them arrive.
    std::string got = a.read_until([packets](const std::string& got) {
      return std::count(got.begin(), got.end(), '~') == packets;
    });
    RelayReport report = relay.finish();
    uint64_t dropped = report.count("b_to_a_packets_dropped");
    // About 50 of the 100 packets should go; the wide bounds only show that the option acts
    // without dropping everything.
    EXPECT_GT(dropped, 10u);
    EXPECT_LT(dropped, 90u);
    // Every byte between packets is there; each packet is whole or gone.
    std::istringstream parts(got);
    std::string part;
    int kept = 0, last = -1;
    // A dropped packet leaves an empty part. If packet 1 of three is dropped, the parts are packet
    // 0, nothing and packet 2: two kept and one dropped make three.
    while (std::getline(parts, part, '~')) {
      if (part.empty()) continue;
      int number = std::atoi(part.c_str() + 8);
      EXPECT_EQ(part, c.sop + ("packet " + std::to_string(number)) + c.eol);
      // Rising numbers show that the kept packets stay in order and none comes twice.
      EXPECT_GT(number, last);
      last = number;
      ++kept;
    }
    EXPECT_EQ(std::count(got.begin(), got.end(), '~'), packets);
    EXPECT_EQ(kept + static_cast<int>(dropped), packets);
  }
}

TEST(LineRelay, ASideThatClosesAndReopensItsLineGoesOn) {
  LineRelay relay;
  ASSERT_TRUE(relay.started()) << relay.error();
  End b(relay.b());
  // What comes before a program opens its line, or while it has it closed,
  // waits for it as in a serial port.
  b.write_all("early ");
  End a(relay.a());
  a.write_all("one");
  EXPECT_EQ(b.read(3), "one");
  b.write_all("and");
  // The 6 bytes written before A opened come first, then the 3 new ones.
  EXPECT_EQ(a.read(9), "early and");
  a.close();
  b.write_all("while closed");
  a.open(relay.a());
  ASSERT_TRUE(a.is_open());
  a.write_all("two");
  EXPECT_EQ(b.read(3), "two");
  EXPECT_EQ(a.read(12), "while closed");
  EXPECT_FALSE(relay.wait_for_end(200ms)) << "the relay ended while B still had its line";
  RelayReport report = relay.finish();
  EXPECT_EQ(report.end(), "signal");
  EXPECT_EQ(report.count("a_to_b_out"), 6u);
}

TEST(LineRelay, EndsWhenBothSidesHaveClosedOrItsTimeIsUp) {
  {
    LineRelay relay({"--linger", "0.1"});
    ASSERT_TRUE(relay.started()) << relay.error();
    {
      // Both ends close when this scope ends, and only then can the relay's 0.1 s linger run out.
      // Reading the byte first makes sure that it crossed before the close.
      End a(relay.a());
      a.write_all("x");
      End b(relay.b());
      EXPECT_EQ(b.read(1), "x");
    }
    EXPECT_TRUE(relay.wait_for_end(5s));
    RelayReport report = relay.finish();
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.end(), "closed");
    EXPECT_EQ(report.count("a_to_b_out"), 1u);
  }
  {
    // One side alone closing is not the end.
    LineRelay relay({"--linger", "0", "--duration", "0.5"});
    ASSERT_TRUE(relay.started()) << relay.error();
    { End a(relay.a()); }
    EXPECT_TRUE(relay.wait_for_end(5s));
    // With a linger of 0, a relay that took A's close for the end would stop at once and report
    // "closed".
    EXPECT_EQ(relay.finish().end(), "duration");
  }
}

TEST(LineRelay, NamesFileAndReportFile) {
  TempDir dir;
  std::string names = (dir.path() / "names").string(), report = (dir.path() / "report").string();
  LineRelay relay({"--names", names, "--report", report, "--seed", "9", "--duration", "0.2"});
  ASSERT_TRUE(relay.started()) << relay.error();
  EXPECT_TRUE(relay.wait_for_end(5s));
  relay.finish();
  std::ifstream n(names), r(report);
  std::stringstream ns, rs;
  ns << n.rdbuf();
  rs << r.rdbuf();
  EXPECT_EQ(ns.str(), "A " + relay.a() + "\nB " + relay.b() + "\n");
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // report begins with the text.
  EXPECT_EQ(rs.str().rfind("seconds=", 0), 0u) << rs.str();
  // The spaces pin whole fields, so that a seed of 90 would not match. No program opened a line,
  // hence the count of 0.
  EXPECT_NE(rs.str().find(" seed=9 end=duration a_to_b_in=0 "), std::string::npos) << rs.str();
}

TEST(LineRelay, BadOptionsAreRefusedWithStatus2) {
  // The value is refused while the options are parsed, before any pseudo-terminal is opened, so no
  // names reach standard output.
  ProcessResult r = run_process({TOLVAR_LINE_RELAY_BIN, "--corrupt", "2"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "line-relay: --corrupt: \"2\" is not a probability from 0 to 1\n");
  EXPECT_EQ(r.out, "");
  r = run_process({TOLVAR_LINE_RELAY_BIN, "--help"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--drop-packet P"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::testing
