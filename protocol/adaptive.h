// Adapting a transfer to its line: the length of the data fields follows the
// errors seen, and a packet is tried again for as long as the transfer makes
// progress. Both are policies the machines consult; they send nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvar {

// Chooses each data field's length. From decaying counts of the packets
// sent, of those that got through and of their characters, it estimates the
// chance q that a character is damaged, then takes the length n that carries
// the most data for the characters sent, n (1 - q)^(n + h) / (n + h), where
// h is what a packet costs besides its data.
class AdaptiveLength {
 public:
  // Lengths from `shortest` to `longest`, starting at `start` (clamped);
  // `overhead` is h.
  AdaptiveLength(int shortest, int longest, int start, int overhead);

  int length() const { return length_; }
  // A packet whose data field had `data` characters got through (its
  // acknowledgement came), or did not (refused, or no answer in time).
  void delivered(int data);
  void lost(int data);
  // The estimate of q.
  double character_error() const;

 private:
  void count(int data, bool through);

  int shortest_;
  int longest_;
  int overhead_;
  int length_;
  // Decaying: each outcome weighs a little less than the one after it.
  double packets_ = 0;
  double through_ = 0;
  double characters_ = 0;
};

// How long a transfer keeps trying. The described protocol gives each
// packet a fixed number of tries; adapting, a transfer gives up only after
// many tries in a row with no packet acknowledged, or when one packet has
// been tried far more often even though others got through.
class Patience {
 public:
  enum class Verdict : uint8_t {
    kGoOn,
    kTooManyTries,  // the fixed limit (not adapting)
    kNoProgress,    // no packet acknowledged for too long
    kNeverThrough,  // this packet never got through
  };

  // `tries` is the described limit of one packet (5 for data).
  Patience(int tries, bool adaptive);

  // A packet was acknowledged that was not before.
  void progress() { without_progress_ = 0; }
  // Before a packet is sent again, which was sent `tries` times so far.
  Verdict again(int tries);

  int limit_without_progress() const { return adaptive_ ? tries_ * 4 : tries_; }
  int limit_of_one_packet() const { return adaptive_ ? tries_ * 8 : tries_; }

 private:
  int tries_;
  bool adaptive_;
  int without_progress_ = 0;
};

// Why a transfer gave up, for the error packet and the screen.
std::string_view give_up_text(Patience::Verdict v);

}  // namespace tolvar
