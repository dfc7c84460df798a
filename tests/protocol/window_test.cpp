#include "protocol/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/bytes.h"

namespace tolvar::test {
namespace {

using Kind = ReceiveWindow::Answer::Kind;

std::vector<int> list(const ReceiveWindow::Refusals& r) {
  return {r.list().begin(), r.list().end()};
}

TEST(SendWindow, FillsAcknowledgesAndMovesOnAcrossTheWrap) {
  SendWindow w(4, 62);
  std::vector<int> taken;
  while (w.can_send()) taken.push_back(w.take_next());
  EXPECT_EQ(taken, (std::vector<int>{62, 63, 0, 1}));
  EXPECT_EQ(w.span(), 4);
  // Acknowledged out of order: the window moves only past its start.
  EXPECT_TRUE(w.acknowledge(63));
  EXPECT_EQ(w.oldest(), 62);
  EXPECT_FALSE(w.can_send());
  EXPECT_TRUE(w.acknowledge(62));
  EXPECT_EQ(w.oldest(), 0);
  EXPECT_EQ(w.span(), 2);
  EXPECT_EQ(w.next_seq(), 2);
  // Again, a number never sent, or one outside the 64: nothing changes.
  EXPECT_FALSE(w.acknowledge(63));
  EXPECT_FALSE(w.acknowledge(5));
  EXPECT_FALSE(w.acknowledge(64));
  EXPECT_FALSE(w.acknowledge(-1));
  EXPECT_EQ(w.span(), 2);
  EXPECT_TRUE(w.acknowledge(0));
  EXPECT_TRUE(w.acknowledge(1));
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(w.oldest(), 2);
}

TEST(SendWindow, WhatToSendAgain) {
  SendWindow w(8, 0);
  for (int k = 0; k < 5; ++k) w.take_next();
  EXPECT_EQ(w.refused(3), 3);
  EXPECT_EQ(w.tries(3), 2);
  w.acknowledge(3);
  EXPECT_EQ(w.refused(3), std::nullopt);  // acknowledged meanwhile
  EXPECT_EQ(w.refused(5), std::nullopt);  // not sent yet
  EXPECT_EQ(w.refused(40), std::nullopt);
  // A timeout sends the oldest outstanding again, a lost acknowledgement
  // included.
  EXPECT_EQ(w.timed_out(), 0);
  w.acknowledge(0);
  w.acknowledge(1);
  EXPECT_EQ(w.timed_out(), 2);
  EXPECT_EQ(w.tries(2), 2);
  w.acknowledge(2);
  w.acknowledge(4);
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(w.timed_out(), std::nullopt);
  EXPECT_EQ(w.tries(4), 0);
}

TEST(SendWindow, SizeIsBounded) {
  EXPECT_EQ(SendWindow(100, 0).size(), 32);
  EXPECT_EQ(SendWindow(0, 0).size(), 1);
  SendWindow one(1, 63);
  EXPECT_EQ(one.take_next(), 63);
  EXPECT_FALSE(one.can_send());
  one.acknowledge(63);
  EXPECT_EQ(one.take_next(), 0);
}

TEST(ReceiveWindow, HoldsOutOfOrderAndDeliversInOrder) {
  ReceiveWindow w(4, 62, 16);
  ReceiveWindow::Answer a = w.arrived(0, 'D', bytes("c"));
  EXPECT_EQ(a.kind, Kind::kHeld);
  EXPECT_TRUE(a.acknowledge);
  EXPECT_EQ(list(a.refuse), (std::vector<int>{62, 63}));  // the gap, once
  EXPECT_FALSE(w.next_in_order());
  a = w.arrived(63, 'D', bytes("b"));
  EXPECT_EQ(a.kind, Kind::kHeld);
  EXPECT_TRUE(list(a.refuse).empty());  // 62 was refused already
  a = w.arrived(62, 'D', bytes("a"));
  EXPECT_EQ(a.kind, Kind::kHeld);
  std::string got;
  std::vector<int> seqs;
  while (auto p = w.next_in_order()) {
    got += text(p->data);
    seqs.push_back(p->seq);
  }
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(seqs, (std::vector<int>{62, 63, 0}));
  EXPECT_EQ(w.expected(), 1);
  EXPECT_EQ(w.held(), 0);
}

// Duplicates whose acknowledgement was lost are acknowledged again and not
// handed over again; numbers beyond both windows get no answer.
TEST(ReceiveWindow, DuplicatesAndStrays) {
  ReceiveWindow w(4, 0, 16);
  w.arrived(0, 'D', bytes("a"));
  w.arrived(1, 'D', bytes("b"));
  ReceiveWindow::Answer again = w.arrived(1, 'D', bytes("b"));
  EXPECT_EQ(again.kind, Kind::kDuplicate);  // held, not handed over yet
  EXPECT_TRUE(again.acknowledge);
  while (w.next_in_order()) {
  }
  EXPECT_EQ(w.expected(), 2);
  struct Row {
    int seq;
    Kind kind;
  } rows[] = {
      {0, Kind::kDuplicate}, {1, Kind::kDuplicate}, {62, Kind::kDuplicate},
      {61, Kind::kIgnored},  {6, Kind::kIgnored},   {30, Kind::kIgnored},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.seq);
    ReceiveWindow::Answer a = w.arrived(r.seq, 'D', bytes("x"));
    EXPECT_EQ(a.kind, r.kind);
    EXPECT_EQ(a.acknowledge, r.kind == Kind::kDuplicate);
    EXPECT_TRUE(list(a.refuse).empty());
  }
  EXPECT_FALSE(w.next_in_order());
  EXPECT_EQ(w.held(), 0);
}

TEST(ReceiveWindow, WhatToRefuse) {
  ReceiveWindow w(8, 10, 4);
  // A damaged packet of a believable number: it and the gap before it.
  EXPECT_EQ(list(w.damaged(12)), (std::vector<int>{10, 11, 12}));
  // Damaged again (the packet sent again was hit too): refused again; the
  // gap was refused already.
  EXPECT_EQ(list(w.damaged(12)), (std::vector<int>{12}));
  EXPECT_TRUE(list(w.damaged(30)).empty());  // outside the window
  // Longer than agreed: refused, not held.
  ReceiveWindow::Answer big = w.arrived(13, 'D', bytes("12345"));
  EXPECT_EQ(big.kind, Kind::kIgnored);
  EXPECT_FALSE(big.acknowledge);
  EXPECT_EQ(list(big.refuse), (std::vector<int>{13}));
  // A timeout refuses the oldest not yet got.
  EXPECT_EQ(w.timed_out(), 10);
  w.arrived(10, 'D', bytes("a"));
  EXPECT_EQ(w.timed_out(), std::nullopt);  // nothing missing until 10 is taken
  EXPECT_TRUE(w.next_in_order());
  EXPECT_EQ(w.timed_out(), 11);
  // The gap before 14 was refused already; 18 takes the slot 10 had, which
  // starts afresh.
  ReceiveWindow::Answer a = w.arrived(14, 'D', bytes("e"));
  EXPECT_TRUE(list(a.refuse).empty());
  a = w.arrived(18, 'D', bytes("i"));
  EXPECT_EQ(a.kind, Kind::kHeld);
  EXPECT_EQ(list(a.refuse), (std::vector<int>{15, 16, 17}));
}

// Two windows over a line that loses every third packet each way, 200
// packets round the 64 numbers three times: every packet once, in order.
TEST(Windows, LossyLineDeliversEverythingInOrder) {
  for (int size : {1, 2, 7, 32}) {
    SCOPED_TRACE(size);
    SendWindow s(size, 0);
    ReceiveWindow r(size, 0, 8);
    const int total = 200;
    int sent_new = 0;
    std::vector<int> sequence_of(64, -1);
    std::vector<int> delivered;
    int counter = 0;
    auto lose = [&] { return ++counter % 3 == 0; };
    std::vector<int> resends;
    auto send = [&](int seq) {
      if (lose()) return;
      std::string data = std::to_string(sequence_of[static_cast<size_t>(seq)]);
      ReceiveWindow::Answer a = r.arrived(seq, 'D', bytes(data));
      if (a.acknowledge && !lose()) s.acknowledge(seq);
      for (uint8_t n : a.refuse.list())
        if (!lose())
          if (auto again = s.refused(n)) resends.push_back(*again);
      while (auto p = r.next_in_order()) delivered.push_back(std::stoi(text(p->data)));
    };
    for (int step = 0; step < 100000 && (sent_new < total || !s.empty()); ++step) {
      if (!resends.empty()) {
        int seq = resends.front();
        resends.erase(resends.begin());
        if (s.outstanding(seq)) send(seq);
      } else if (sent_new < total && s.can_send()) {
        int seq = s.take_next();
        sequence_of[static_cast<size_t>(seq)] = sent_new++;
        send(seq);
      } else if (auto again = s.timed_out()) {
        send(*again);
      }
    }
    ASSERT_EQ(delivered.size(), static_cast<size_t>(total));
    for (int k = 0; k < total; ++k) ASSERT_EQ(delivered[static_cast<size_t>(k)], k);
  }
}

}  // namespace
}  // namespace tolvar::test
