// The selective-repeat windows of the fast transfer extension, over the 64
// sequence numbers. The sender's window knows which numbers are in flight,
// which to send again after a refusal or a timeout, and when it may take a
// new number; the receiver's accepts what falls in its window, holds what
// arrives out of order, hands packets over in order, and says what to
// acknowledge and what to refuse. Both are values the machines consult; they
// send nothing themselves.
//
// At most 32 in flight: a packet the receiver sees lies between W numbers
// behind its window and the window's end, 2W numbers that must differ
// modulo 64.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/extension_params.h"
#include "protocol/packet.h"

namespace tolvar {

class SendWindow {
 public:
  // `size` (clamped to 1-32) packets in flight; the first gets `first_seq`.
  SendWindow(int size, int first_seq);

  int size() const { return size_; }
  // Numbers from the oldest unacknowledged to the next new one.
  int span() const { return span_; }
  bool empty() const { return span_ == 0; }
  // A new packet fits in the window.
  bool can_send() const { return span_ < size_; }
  int next_seq() const;
  // The oldest unacknowledged number (the next new one when empty).
  int oldest() const { return base_; }
  // The number for the next new packet; only when can_send.
  int take_next();
  // Sent and not acknowledged yet.
  bool outstanding(int seq) const;
  // How often the packet of `seq` was sent (0 when it is not in the window).
  int tries(int seq) const;

  // An acknowledgement of `seq`: true when it acknowledged a packet in
  // flight (one of a number not in flight, or again, changes nothing). The
  // window moves past the acknowledged packets at its start.
  bool acknowledge(int seq);
  // A refusal of `seq`: the number to send again, when it is outstanding.
  std::optional<int> refused(int seq);
  // No answer in time: the oldest outstanding, to send again.
  std::optional<int> timed_out();

 private:
  int offset(int seq) const { return (seq - base_ + kSequenceModulus) % kSequenceModulus; }
  std::optional<int> resend(int seq);

  int size_;
  int base_;
  int span_ = 0;
  std::array<bool, kSequenceModulus> acked_{};
  std::array<uint16_t, kSequenceModulus> tries_{};
};

class ReceiveWindow {
 public:
  // `size` (clamped to 1-32) numbers accepted from `first_seq` on; each
  // packet held holds at most `max_data` characters (the room is taken
  // once, here).
  ReceiveWindow(int size, int first_seq, size_t max_data);

  // The numbers to refuse, each once until it arrives.
  struct Refusals {
    std::array<uint8_t, extension::kMaxWindow> seqs{};
    size_t count = 0;
    std::span<const uint8_t> list() const { return {seqs.data(), count}; }
  };
  struct Answer {
    enum class Kind : uint8_t {
      kHeld,       // new, in the window: held until its turn
      kDuplicate,  // held or handed over already: acknowledged again
      kIgnored,    // outside both: no answer
    };
    Kind kind = Kind::kIgnored;
    bool acknowledge = false;  // a Y of its own number
    Refusals refuse;           // an N for each
  };

  // A sound packet of `seq`. Gaps before it are refused.
  Answer arrived(int seq, uint8_t type, std::span<const uint8_t> data);
  // A damaged packet whose number can be believed: it and the gaps before
  // it are refused, when in the window and not held.
  Refusals damaged(int seq);
  // No packet in time: the oldest not yet got is refused (none when it is
  // held, waiting to be taken).
  std::optional<int> timed_out();

  struct Packet {
    int seq;
    uint8_t type;
    std::span<const uint8_t> data;  // valid until the next call of any member
  };
  // The next packet in order, when it has arrived; taking it moves the
  // window on by one.
  std::optional<Packet> next_in_order();

  int expected() const { return base_; }
  int held() const;
  int size() const { return size_; }

 private:
  struct Slot {
    bool held = false;
    bool refused = false;
    uint8_t type = 0;
    size_t length = 0;
  };
  int offset(int seq) const { return (seq - base_ + kSequenceModulus) % kSequenceModulus; }
  size_t slot_of(int off) const { return (first_slot_ + static_cast<size_t>(off)) % slots_.size(); }
  // Refuses the gaps before `off` not refused yet, and `off` itself when asked.
  void refuse_gaps(int off, bool itself, Refusals& out);

  int size_;
  int base_;
  size_t max_data_;
  size_t first_slot_ = 0;
  std::vector<Slot> slots_;
  std::vector<uint8_t> room_;  // size_ * max_data_, taken once
};

}  // namespace tolvar
