// The protocol's state: one object, owned by the program and handed to the
// packet routines, the sender, the receiver and the server. It holds the
// protocol state letter, the interrupt flag, the block-check type in use,
// the packet data area, sequence numbers, tries and counts.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/encoding.h"

namespace tolvar {

// The data field of the packet being sent or just received. A received
// field is at most 91 characters; decoded, the data of a packet other than
// D replaces it, up to 128 bytes. Always terminated with a 0 after its
// length, as the debug display and the file layer's name reading expect.
class PacketData {
 public:
  static constexpr size_t kCapacity = kRecordSize;

  std::span<const uint8_t> view() const { return {bytes_.data(), length_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), length_}; }
  size_t length() const { return length_; }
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

struct TransferState {
  // Every command starts with no interrupt, no protocol state and the
  // requested block-check type in use.
  void start_command(uint8_t block_check_type) {
    protocol_state = 0;
    interrupt_flag = 0;
    check_in_use = block_check_type;
  }
  // An exchange with a partner starts (a transfer, a request to a server,
  // the server's wait for the next request) from the parameters the user
  // set: what an earlier partner agreed on does not carry over.
  void start_exchange(const Settings& settings) { params = settings; }
  // Ctrl-C (typed, or SIGINT): abort at once.
  void abort_at_once() {
    interrupt_flag = 'C';
    protocol_state = 'A';
  }

  uint8_t protocol_state = 0;  // the state letter of the machine running; 'A' aborts it
  // 0, or 'X' (cancel the file), 'Z' (cancel the batch), 'E' (abort the
  // protocol) or 'C' (abort at once).
  uint8_t interrupt_flag = 0;
  uint8_t check_in_use = 1;  // the block-check type in use, 1-3
  ExchangeParams params;     // the protocol parameters of the exchange that runs

  uint16_t packet_number = 0;    // the packet being sent, or the one expected next
  uint16_t packet_sequence = 0;  // put into the next packet, or found in the one received
  PacketData data;               // the packet data area
  uint8_t tries = 0;
  uint8_t previous_tries = 0;
  uint16_t packet_count = 0;
  uint16_t retry_count = 0;
  int data_limit = 0;             // characters encode_data aims for in one field
  bool non_ascii_warned = false;  // "Warning - Non Ascii char" shown since the display was set up
  // Characters [hide_from, hide_to) of the next packet's data field are shown
  // as '*' on the DEBUG line (the REMOTE CWD password); spack clears them.
  size_t hide_from = 0;
  size_t hide_to = 0;
};

// Decodes the data field of a received packet other than D into the 128-byte
// area, which then replaces the field in the packet data area.
inline void decode_packet_data(PacketData& data, const Prefixes& prefixes) {
  AreaSink area;
  decode_data(data.view(), prefixes, area);
  data.set(area.bytes());
}

}  // namespace tolvar
