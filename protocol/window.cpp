/*
 * Tracks packets in flight and packets received out of order by measuring each sequence number as
 * an offset from a moving base. On the sending side take_next opens a number, acknowledge closes
 * it, and refused and timed_out name one to send again. On the receiving side packets wait in a
 * ring of slots, and only next_in_order moves the base, so the caller must drain it for the window
 * to advance.
 */
#include "protocol/window.h"

#include <algorithm>

namespace tolvar {

// The second remainder brings a negative first_seq into range: -1 becomes 63.
SendWindow::SendWindow(int size, int first_seq)
    : size_(std::clamp(size, 1, extension::kMaxWindow)),
      base_(((first_seq % kSequenceModulus) + kSequenceModulus) % kSequenceModulus) {}

int SendWindow::next_seq() const {
  return (base_ + span_) % kSequenceModulus;
}

int SendWindow::take_next() {
  const int seq = next_seq();
  // The flag may be left from the number's last use; still set, it would make the new packet count
  // as acknowledged.
  acked_[static_cast<size_t>(seq)] = false;
  tries_[static_cast<size_t>(seq)] = 1;
  ++span_;
  return seq;
}

bool SendWindow::outstanding(int seq) const {
  if (seq < 0 || seq >= kSequenceModulus) return false;
  return offset(seq) < span_ && !acked_[static_cast<size_t>(seq)];
}

int SendWindow::tries(int seq) const {
  if (seq < 0 || seq >= kSequenceModulus || offset(seq) >= span_) return 0;
  return tries_[static_cast<size_t>(seq)];
}

// Only an unbroken run at the start moves the base. With 5, 6 and 7 in flight, acknowledging 6
// leaves the base at 5; acknowledging 5 then moves it to 7 and cuts the span to 1.
bool SendWindow::acknowledge(int seq) {
  if (!outstanding(seq)) return false;
  acked_[static_cast<size_t>(seq)] = true;
  while (span_ > 0 && acked_[static_cast<size_t>(base_)]) {
    base_ = next_sequence(base_);
    --span_;
  }
  return true;
}

// Stops counting at the maximum instead of wrapping to 0. It does not check seq, which indexes the
// array, so callers must pass a number in the window.
std::optional<int> SendWindow::resend(int seq) {
  uint16_t& t = tries_[static_cast<size_t>(seq)];
  if (t < UINT16_MAX) ++t;
  return seq;
}

std::optional<int> SendWindow::refused(int seq) {
  if (!outstanding(seq)) return std::nullopt;
  return resend(seq);
}

std::optional<int> SendWindow::timed_out() {
  if (empty()) return std::nullopt;
  return resend(base_);  // the window never starts with an acknowledged packet
}

ReceiveWindow::ReceiveWindow(int size, int first_seq, size_t max_data)
    : size_(std::clamp(size, 1, extension::kMaxWindow)),
      base_(((first_seq % kSequenceModulus) + kSequenceModulus) % kSequenceModulus),
      max_data_(max_data),
      slots_(static_cast<size_t>(size_)),
      room_(static_cast<size_t>(size_) * max_data) {}

int ReceiveWindow::held() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.held; }));
}

void ReceiveWindow::refuse_gaps(int off, bool itself, Refusals& out) {
  for (int k = 0; k <= off; ++k) {
    Slot& s = slots_[slot_of(k)];
    // With base 10, the arrival of 13 refuses 10, 11 and 12; 14 after it refuses nothing. A number
    // asked for through itself is refused even if it was before.
    if (s.held || (k < off && s.refused) || (k == off && !itself)) continue;
    s.refused = true;
    out.seqs[out.count++] = static_cast<uint8_t>((base_ + k) % kSequenceModulus);
  }
}

ReceiveWindow::Answer ReceiveWindow::arrived(int seq, uint8_t type, std::span<const uint8_t> data) {
  Answer a;
  if (seq < 0 || seq >= kSequenceModulus) return a;
  const int off = offset(seq);
  // With a window of 4 and base 10, number 8 has offset 62, which is at least 60: a duplicate.
  // Number 20 has offset 10 and gets no answer.
  if (off >= size_) {
    // The W numbers before the window were handed over already: their
    // acknowledgement was lost.
    if (off >= kSequenceModulus - size_) {
      a.kind = Answer::Kind::kDuplicate;
      a.acknowledge = true;
    }
    return a;
  }
  Slot& s = slots_[slot_of(off)];
  if (s.held) {
    a.kind = Answer::Kind::kDuplicate;
    a.acknowledge = true;
    return a;
  }
  if (data.size() > max_data_) {
    // More than was agreed: no room for it, refused like a damaged one.
    refuse_gaps(off, true, a.refuse);
    return a;
  }
  refuse_gaps(off, false, a.refuse);
  s.held = true;
  s.refused = false;
  s.type = type;
  s.length = data.size();
  std::copy(data.begin(), data.end(),
            room_.begin() + static_cast<ptrdiff_t>(slot_of(off) * max_data_));
  a.kind = Answer::Kind::kHeld;
  a.acknowledge = true;
  return a;
}

ReceiveWindow::Refusals ReceiveWindow::damaged(int seq) {
  Refusals r;
  if (seq < 0 || seq >= kSequenceModulus) return r;
  const int off = offset(seq);
  if (off < size_) refuse_gaps(off, true, r);
  return r;
}

std::optional<int> ReceiveWindow::timed_out() {
  Slot& s = slots_[first_slot_];
  if (s.held) return std::nullopt;
  // Keeps a later arrival from refusing this number as a new gap; a further timeout still returns
  // it again.
  s.refused = true;
  return base_;
}

std::optional<ReceiveWindow::Packet> ReceiveWindow::next_in_order() {
  Slot& s = slots_[first_slot_];
  if (!s.held) return std::nullopt;
  Packet p{base_, s.type,
           std::span<const uint8_t>(room_).subspan(first_slot_ * max_data_, s.length)};
  // Only the slot is cleared: the bytes stay in room_, where the returned span points.
  s = Slot{};
  first_slot_ = (first_slot_ + 1) % slots_.size();
  base_ = next_sequence(base_);
  return p;
}

}  // namespace tolvar
