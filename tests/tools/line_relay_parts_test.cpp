// The line relay's parts without pseudo-terminals: the fault injector, the
// pacing of a direction, and the command line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/line_relay/direction.h"
#include "tools/line_relay/fault_injector.h"
#include "tools/line_relay/options.h"

namespace line_relay {
namespace {

std::vector<uint8_t> random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::string text(const ByteQueue& q) {
  return {q.front().begin(), q.front().end()};
}

// Passes `in` through a new injector, `chunk` bytes at a time.
ByteQueue pass(const DirectionSettings& s, uint64_t seed, const std::vector<uint8_t>& in,
               size_t chunk, FaultCounts* counts = nullptr) {
  FaultInjector injector(s, seed);
  ByteQueue out;
  for (size_t at = 0; at < in.size(); at += chunk)
    injector.pass(std::span(in).subspan(at, std::min(chunk, in.size() - at)), out);
  if (counts != nullptr) *counts = injector.counts();
  return out;
}

TEST(FaultInjector, SameSeedSameFaultsHoweverTheBytesAreSplit) {
  DirectionSettings s;
  s.drop = 0.02;
  s.corrupt = 0.02;
  s.duplicate = 0.02;
  s.drop_packet = 0.1;
  std::vector<uint8_t> in = random_bytes(50000, 3);
  FaultCounts counts;
  ByteQueue whole = pass(s, 42, in, in.size(), &counts);
  EXPECT_EQ(text(pass(s, 42, in, 1)), text(whole));
  EXPECT_EQ(text(pass(s, 42, in, 1000)), text(whole));
  EXPECT_NE(text(pass(s, 43, in, in.size())), text(whole));

  // Every fault happened, and the counts account for every byte.
  EXPECT_EQ(counts.in, in.size());
  EXPECT_GT(counts.dropped, 0u);
  EXPECT_GT(counts.corrupted, 0u);
  EXPECT_GT(counts.duplicated, 0u);
  EXPECT_GT(counts.packets_dropped, 0u);
  EXPECT_EQ(whole.size(),
            counts.in - counts.dropped - counts.packet_bytes_dropped + counts.duplicated);
}

TEST(FaultInjector, EachFaultDoesWhatItSays) {
  std::vector<uint8_t> in = random_bytes(4000, 9);
  {
    ByteQueue out = pass({}, 1, in, 100);
    EXPECT_EQ(text(out), std::string(in.begin(), in.end()));
  }
  {
    DirectionSettings s;
    s.corrupt = 1;
    ByteQueue out = pass(s, 1, in, 100);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NE(out.front()[i], in[i]) << "byte " << i;
  }
  {
    DirectionSettings s;
    s.duplicate = 1;
    ByteQueue out = pass(s, 1, in, 100);
    ASSERT_EQ(out.size(), 2 * in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(out.front()[2 * i], in[i]);
      ASSERT_EQ(out.front()[2 * i + 1], in[i]);
    }
  }
  {
    DirectionSettings s;
    s.drop = 1;
    EXPECT_TRUE(pass(s, 1, in, 100).empty());
  }
}

TEST(FaultInjector, DropsWholePacketsOnly) {
  struct Case {
    uint8_t sop, eol;
    std::string line;  // "<" and ">" stand for the start-of-packet and end-of-line characters
    std::string kept;
  };
  const Case cases[] = {
      // Bytes between packets are kept; a packet goes from its start through its end.
      {0x01, 0x0D, "ab<data>cd<more>", "abcd"},
      // A start inside a packet starts a packet of its own (dropped too here).
      {0x01, 0x0D, "<cut<whole>x", "x"},
      // Other framing characters.
      {0x1E, 0x0A, "a<b\r>c", "ac"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    for (char& ch : line) ch = ch == '<' ? char(c.sop) : ch == '>' ? char(c.eol) : ch;
    DirectionSettings s;
    s.drop_packet = 1;
    s.start_of_packet = c.sop;
    s.end_of_line = c.eol;
    FaultCounts counts;
    EXPECT_EQ(text(pass(s, 5, bytes(line), 1, &counts)), c.kept) << c.line;
    EXPECT_EQ(counts.packet_bytes_dropped, line.size() - c.kept.size()) << c.line;
  }

  // Half the packets: each one that arrives is whole.
  DirectionSettings s;
  s.drop_packet = 0.5;
  std::string line;
  for (int i = 0; i < 200; ++i)
    line +=
        "\x01"
        "packet " +
        std::to_string(i) + "\r";
  FaultCounts counts;
  std::string out = text(pass(s, 11, bytes(line), 7, &counts));
  EXPECT_GT(counts.packets_dropped, 50u);
  EXPECT_LT(counts.packets_dropped, 150u);
  // What arrives is whole packets of those sent, in order.
  size_t seen = 0;
  int last = -1;
  for (size_t at = 0; at < out.size(); ++seen) {
    size_t end = out.find('\r', at);
    ASSERT_NE(end, std::string::npos) << "a packet cut short at " << at;
    std::string packet = out.substr(at, end + 1 - at);
    int number = std::atoi(packet.c_str() + 8);
    EXPECT_EQ(packet,
              "\x01"
              "packet " +
                  std::to_string(number) + "\r");
    EXPECT_GT(number, last);
    last = number;
    at = end + 1;
  }
  EXPECT_EQ(seen, 200 - counts.packets_dropped);
}

TEST(Direction, PacedBytesLeaveOneCharacterTimeApartAndNeverCatchUp) {
  DirectionSettings s;
  s.baud = 9600;
  Direction d(s, 1);
  const Clock::duration ct = d.char_time();
  EXPECT_NEAR(std::chrono::duration<double>(ct).count(), 10.0 / 9600, 1e-7);
  using std::chrono::microseconds;

  Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(d.due(t0).empty());  // nothing queued
  d.take_in(bytes("abcdefgh"), t0);
  // The first is on the line for a character time before it arrives.
  EXPECT_TRUE(d.due(t0 + ct - microseconds(1)).empty());
  EXPECT_EQ(*d.next_departure(), t0 + ct);
  ASSERT_EQ(d.due(t0 + ct).size(), 1u);  // and it leaves alone
  d.sent(1, t0 + ct);
  EXPECT_TRUE(d.due(t0 + 2 * ct - microseconds(1)).empty());
  EXPECT_EQ(*d.next_departure(), t0 + 2 * ct);
  // A write a little after its slot keeps the slots: the line keeps its speed.
  d.sent(1, t0 + 2 * ct + ct / 20);
  EXPECT_EQ(*d.next_departure(), t0 + 3 * ct);
  // Much later (the other side took nothing): a character time after it left.
  Clock::time_point late = t0 + 6 * ct;
  ASSERT_EQ(d.due(late).size(), 1u);
  d.sent(1, late);
  EXPECT_TRUE(d.due(late + ct - microseconds(1)).empty());
  EXPECT_EQ(*d.next_departure(), late + ct);
  // Bytes that waited through a long pause still leave one at a time.
  Clock::time_point idle = t0 + 1000 * ct;
  ASSERT_EQ(d.due(idle).size(), 1u);
  d.sent(1, idle);
  EXPECT_TRUE(d.due(idle + ct - microseconds(1)).empty());
  EXPECT_EQ(d.due(idle + ct).size(), 1u);
  EXPECT_EQ(d.out(), 4u);
  EXPECT_EQ(d.queued(), 4u);
}

// Each burst, however long the line was idle before it, takes a character
// time per byte, its first byte too: ten bytes at 9600 baud take 10.4 ms.
TEST(Direction, EveryByteOfABurstTakesItsCharacterTime) {
  DirectionSettings s;
  s.baud = 9600;
  Direction d(s, 1);
  const Clock::duration ct = d.char_time();
  Clock::time_point now = Clock::now();
  for (int burst = 0; burst < 3; ++burst) {
    const Clock::time_point in = now;
    d.take_in(bytes("0123456789"), in);
    int left = 0;
    while (std::optional<Clock::time_point> at = d.next_departure()) {
      now = *at;  // written exactly at its slot
      ASSERT_EQ(d.due(now).size(), 1u);
      d.sent(1, now);
      ++left;
    }
    EXPECT_EQ(left, 10);
    EXPECT_EQ(now - in, 10 * ct) << "burst " << burst;
    EXPECT_NEAR(std::chrono::duration<double>(now - in).count(), 0.0104, 0.00005);
    now += 50 * ct;  // the line idle before the next burst
  }
  // A byte that comes while the line is still busy waits for it: after the
  // byte before it, not a character time after it came.
  const Clock::time_point in = now;
  d.take_in(bytes("ab"), in);
  d.sent(1, *d.next_departure());
  EXPECT_EQ(*d.next_departure(), in + 2 * ct);
  d.take_in(bytes("c"), in + ct + ct / 2);
  d.sent(1, *d.next_departure());
  EXPECT_EQ(*d.next_departure(), in + 3 * ct);
  // Once the line has gone quiet, a byte that comes starts at once.
  d.sent(1, *d.next_departure());
  const Clock::time_point later = in + 3 * ct + ct / 3;
  d.take_in(bytes("d"), later);
  EXPECT_EQ(*d.next_departure(), later + ct);
}

TEST(Direction, UnpacedBytesLeaveTogetherAndAFullQueueTakesNoMore) {
  Direction d({}, 1);
  std::vector<uint8_t> in = random_bytes(100000, 2);
  size_t room = d.room();
  ASSERT_GT(room, 0u);
  ASSERT_LT(room, in.size());
  d.take_in(std::span(in).first(room), Clock::now());
  EXPECT_EQ(d.room(), 0u);
  EXPECT_EQ(d.due(Clock::now()).size(), room);
  d.sent(room - 10, Clock::now());
  EXPECT_EQ(d.room(), room - 10);
  EXPECT_EQ(d.due(Clock::now()).size(), 10u);
  EXPECT_EQ(d.due(Clock::now())[0], in[room - 10]);
}

// A delay each way, as a network line has: every byte arrives that long
// after it crossed the line, paced or not, and the pace is kept.
TEST(Direction, DelayedBytesArriveTheDelayAfterTheyCrossed) {
  using std::chrono::milliseconds;
  DirectionSettings s;
  s.baud = 9600;
  s.delay_ms = 50;
  Direction paced(s, 1);
  const Clock::duration ct = paced.char_time();
  EXPECT_EQ(paced.delay(), milliseconds(50));
  Clock::time_point t0 = Clock::now();
  paced.take_in(bytes("ab"), t0);
  EXPECT_TRUE(paced.due(t0 + ct + milliseconds(50) - std::chrono::microseconds(1)).empty());
  EXPECT_EQ(*paced.next_departure(), t0 + ct + milliseconds(50));
  paced.sent(1, *paced.next_departure());
  EXPECT_EQ(*paced.next_departure(), t0 + 2 * ct + milliseconds(50));  // the pace holds
  paced.sent(1, *paced.next_departure());
  // After a quiet while, the next byte again takes its character time and
  // the delay.
  const Clock::time_point later = t0 + milliseconds(500);
  paced.take_in(bytes("c"), later);
  EXPECT_EQ(*paced.next_departure(), later + ct + milliseconds(50));

  s.baud = 0;
  Direction unpaced(s, 1);
  unpaced.take_in(bytes("first"), t0);
  unpaced.take_in(bytes("second"), t0 + milliseconds(10));
  EXPECT_TRUE(unpaced.due(t0 + milliseconds(49)).empty());
  EXPECT_EQ(*unpaced.next_departure(), t0 + milliseconds(50));
  // Each read's bytes together once their delay is over, not the later ones.
  ASSERT_EQ(unpaced.due(t0 + milliseconds(50)).size(), 5u);
  EXPECT_EQ(unpaced.due(t0 + milliseconds(60)).size(), 11u);
  unpaced.sent(3, t0 + milliseconds(50));
  EXPECT_EQ(unpaced.due(t0 + milliseconds(55)).size(), 2u);
  unpaced.sent(2, t0 + milliseconds(55));
  EXPECT_EQ(*unpaced.next_departure(), t0 + milliseconds(60));
  EXPECT_EQ(unpaced.due(t0 + milliseconds(60)).size(), 6u);
}

TEST(Options, DirectionSettingsBothWaysOrOne) {
  ParsedOptions p = parse_options({"--baud",
                                   "9600",
                                   "--b-to-a-baud=1200",
                                   "--drop",
                                   "0.25",
                                   "--a-to-b-corrupt",
                                   "1",
                                   "--b-to-a-drop-packet",
                                   "0.5",
                                   "--start-of-packet",
                                   "0x1e",
                                   "--a-to-b-end-of-line",
                                   "10",
                                   "--seed",
                                   "18446744073709551615",
                                   "--duration",
                                   "2.5",
                                   "--names",
                                   "n.txt",
                                   "--report",
                                   "-",
                                   "--linger",
                                   "0",
                                   "--delay",
                                   "50",
                                   "--b-to-a-delay=12.5"});
  ASSERT_EQ(p.error, "");
  const Options& o = p.options;
  EXPECT_EQ(o.a_to_b.baud, 9600u);
  EXPECT_EQ(o.b_to_a.baud, 1200u);
  EXPECT_EQ(o.a_to_b.drop, 0.25);
  EXPECT_EQ(o.b_to_a.drop, 0.25);
  EXPECT_EQ(o.a_to_b.corrupt, 1);
  EXPECT_EQ(o.b_to_a.corrupt, 0);
  EXPECT_EQ(o.a_to_b.drop_packet, 0);
  EXPECT_EQ(o.b_to_a.drop_packet, 0.5);
  EXPECT_EQ(o.a_to_b.start_of_packet, 0x1E);
  EXPECT_EQ(o.b_to_a.start_of_packet, 0x1E);
  EXPECT_EQ(o.a_to_b.end_of_line, 10);
  EXPECT_EQ(o.b_to_a.end_of_line, 0x0D);
  EXPECT_EQ(o.seed, UINT64_MAX);
  EXPECT_EQ(o.duration, 2.5);
  EXPECT_EQ(o.names_file, "n.txt");
  EXPECT_EQ(o.report_file, "-");
  EXPECT_EQ(o.linger, 0);
  EXPECT_EQ(o.a_to_b.delay_ms, 50);
  EXPECT_EQ(o.b_to_a.delay_ms, 12.5);
}

TEST(Options, BadOnesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--drop", "1.5"}, "--drop: \"1.5\" is not a probability from 0 to 1"},
      {{"--a-to-b-corrupt=-0.1"}, "--a-to-b-corrupt: \"-0.1\" is not a probability from 0 to 1"},
      {{"--duplicate", "nan"}, "--duplicate: \"nan\" is not a probability from 0 to 1"},
      {{"--baud", "9600x"}, "--baud: \"9600x\" is not a speed from 0 to 4000000"},
      {{"--baud", "-1"}, "--baud: \"-1\" is not a speed from 0 to 4000000"},
      {{"--delay", "-5"}, "--delay: \"-5\" is not a number of milliseconds from 0 to 60000"},
      {{"--end-of-line", "256"},
       "--end-of-line: \"256\" is not a character code from 0 to 255 (0x0D or 13)"},
      {{"--seed", "18446744073709551616"},
       "--seed: \"18446744073709551616\" is not a number from 0 to 18446744073709551615"},
      {{"--duration", "0"}, "--duration: \"0\" is not a number of seconds above 0"},
      {{"--drop"}, "--drop needs a value"},
      {{"--report="}, "--report needs a file name"},
      {{"--a-to-b-seed", "1"}, "unknown option --a-to-b-seed (see --help)"},
      {{"--speed", "1"}, "unknown option --speed (see --help)"},
      {{"9600"}, "unexpected argument \"9600\""},
      {{"--b-to-a-start-of-packet", "13"},
       "the start-of-packet and end-of-line characters must differ"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_options(c.args).error, c.error) << c.args[0];
}

}  // namespace
}  // namespace line_relay
