// The packet channel: how the sender, the receiver, the server and the
// client exchange packets with the partner. A packet is a value the
// machine builds and hands over, or gets back: they are machines over this
// interface and the transfer state; PacketIo is the channel over the serial
// line, and the tests have a scripted partner
// (tests/support/scripted_channel.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "protocol/encoding.h"

namespace tolvar {

// The data field of a packet. A received field is at most 91 characters,
// or the agreed long length for a long D packet; decoded, the data of a
// packet other than D replaces it, up to 128 bytes.
// Always terminated with a 0 after its length, as the debug display and
// the file layer's name reading expect.
class PacketData {
 public:
  static constexpr size_t kCapacity = extension::kMaxLongLength;

  PacketData() = default;
  explicit PacketData(std::span<const uint8_t> bytes) { set(bytes); }
  explicit PacketData(std::string_view text) { set(text); }

  std::span<const uint8_t> view() const { return {bytes_.data(), length_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), length_}; }
  size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  // Copies the bytes in, as many as fit.
  void set(std::span<const uint8_t> bytes) {
    length_ = std::min(bytes.size(), kCapacity);
    std::copy_n(bytes.begin(), length_, bytes_.begin());
    bytes_[length_] = 0;
  }
  void set(std::string_view text) {
    set(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  void clear() { set(std::span<const uint8_t>{}); }
  // The whole area, for building a field in place; then set_length.
  std::span<uint8_t> area() { return {bytes_.data(), kCapacity}; }
  void set_length(size_t n) {
    length_ = std::min(n, kCapacity);
    bytes_[length_] = 0;
  }

 private:
  std::array<uint8_t, kCapacity + 1> bytes_{};
  size_t length_ = 0;
};

// Characters [from, to) of a data field: those the DEBUG line shows as '*'
// (a REMOTE CWD password); from == to when there are none.
struct HiddenRange {
  size_t from = 0;
  size_t to = 0;
  bool empty() const { return to <= from; }
};

// One packet: its type letter, its sequence number, its data field as it
// goes on the line (encoded) or came off it (still encoded), the
// block-check type it goes or came with, and what of it is secret.
struct Packet {
  uint8_t type = 0;
  uint8_t seq = 0;
  PacketData data;
  uint8_t check_type = 1;
  HiddenRange hidden;
};

// A packet of this type, sequence and check type, with the data given.
inline Packet make_packet(uint8_t type, int seq, uint8_t check_type,
                          std::span<const uint8_t> data = {}) {
  Packet p;
  p.type = type;
  p.seq = static_cast<uint8_t>(seq);
  p.check_type = check_type;
  p.data.set(data);
  return p;
}
inline Packet make_packet(uint8_t type, int seq, uint8_t check_type, std::string_view text) {
  return make_packet(type, seq, check_type,
                     std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// What rpack brings back: the packet, or why there is none.
class Received {
 public:
  enum class Outcome : uint8_t {
    kPacket,
    kNothing,  // a time-out, a bad check, a damaged line, Enter, a lost line
    kAborted,  // ^C, or ^E after its E packet went: the protocol state is 'A'
  };
  Received(Packet packet)  // NOLINT(google-explicit-constructor)
      : outcome_(Outcome::kPacket), packet_(std::move(packet)) {}
  static Received nothing() { return Received(Outcome::kNothing); }
  static Received aborted() { return Received(Outcome::kAborted); }

  Outcome outcome() const { return outcome_; }
  explicit operator bool() const { return outcome_ == Outcome::kPacket; }
  // Only when a packet came.
  const Packet& operator*() const { return packet_; }
  Packet& operator*() { return packet_; }
  const Packet* operator->() const { return &packet_; }
  Packet* operator->() { return &packet_; }

 private:
  explicit Received(Outcome outcome) : outcome_(outcome) {}
  Outcome outcome_;
  Packet packet_;
};

class PacketChannel {
 public:
  virtual ~PacketChannel() = default;

  // Sends the packet. False when it could not be sent.
  virtual bool spack(const Packet& packet) = 0;
  // The next packet from the partner: S packets are read with a type-1
  // check, N packets with the check their length leaves room for, every
  // other one with `check_type`; the packet tells which it came with.
  // Nothing on any failure (time-out, bad check, lost line, an interrupt).
  // After ^C or ^E the protocol state is 'A' (after ^E an E packet was
  // sent, as send_error sends it, with `check_type`).
  virtual Received rpack(uint8_t check_type) = 0;
  // Sends an E packet with the text as it stands (not encoded) and the
  // sequence number of the last packet sent or received.
  virtual bool send_error(std::string_view text, uint8_t check_type) = 0;
};

// Decodes the data field of a received packet other than D into the
// 128-byte area, which then replaces the field.
inline void decode_packet_data(PacketData& data, const Prefixes& prefixes) {
  AreaSink area;
  decode_data(data.view(), prefixes, area);
  data.set(area.bytes());
}

}  // namespace tolvar
