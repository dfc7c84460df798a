// The sending machine: Send-Init, then for each file a header, data
// packets and an end-of-file packet, then a break. Each state sends its
// packet and acts on the partner's answer; a packet goes again until it is
// acknowledged or its tries run out. SEND runs it, and the server runs it
// to answer a GET.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/transfer_display.h"
#include "files/transfer_files.h"
#include "protocol/clean_encoding.h"
#include "protocol/encoding.h"
#include "protocol/file_records.h"
#include "protocol/packet_channel.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

class Sender {
 public:
  static constexpr int kInitTries = 16;
  static constexpr int kTries = 5;
  static constexpr int kLongTries = 4 * kTries;
  static constexpr int kRunToGrow = 4;  // packets through before the length doubles

  Sender(PacketChannel& channel, TransferState& transfer, Settings& settings,
         TransferDisplay& display, TransferFiles& files);

  // The name to announce the (one) file under instead of its own: shown as
  // given, sent upper cased. Empty: the file's own name.
  void set_as_name(std::string_view name);

  // Runs the machine from the Send-Init (protocol state S; the server
  // enters with R) for the files the file layer's search has found, until
  // it completes or aborts. The end is shown on the display.
  TransferDisplay::Outcome send_files();

  // One step of the current state.
  void step();

 private:
  // The common part of every state: tries, spack of the packet (of the
  // current number), rpack, decoding. The answer, or nothing (a retry was
  // counted, or the state is now A).
  Received exchange(Packet packet, int limit, std::string_view give_up_text, bool decode);
  // Y for the current packet, or N for the next one: the acknowledgement.
  bool acknowledged(const Packet& answer);
  void acknowledge();
  void count_retry();
  // Fills the next data field from the file: state D, Z at its end, A when
  // it cannot be read.
  void fill_data();
  // A packet of ours: this type, the current number, the check type in use.
  Packet ours(uint8_t type, std::span<const uint8_t> data = {}) const;
  // Encodes a file header's name into the packet's data field; end_of_data
  // tells whether all of it went in.
  Encoder::Result encode_header(const std::string& name, Packet& header) const;
  void abort_with(std::string_view packet_text);

  void state_init();
  void state_file();
  void state_data();
  void state_eof();
  void state_break();

  PacketChannel& channel_;
  TransferState& t_;
  Settings& settings_;
  TransferDisplay& display_;
  TransferFiles& files_;

  std::string as_name_;    // as given, for the display
  std::string sent_name_;  // upper cased, for the header
  std::unique_ptr<FileRecordSource> source_;
  std::unique_ptr<Encoder> encoder_;
  // On a clean 8-bit line, in place of encoder_: it prefixes only clean_set_.
  std::unique_ptr<CleanEncoder> clean_encoder_;
  ByteSet clean_set_;
  // While long packets are in use: the length of the next data field
  // (0: none), and the packets in a row that went through at it (-1 after
  // a loss: it no longer grows).
  size_t long_length_ = 0;
  int clean_run_ = 0;
  size_t shown_length_ = 0;     // the packet length on the display
  std::array<uint8_t, PacketData::kCapacity> encoded_{};
  size_t encoded_length_ = 0;
};

}  // namespace tolvar
