// The receiving machine: wait for the Send-Init, then for each file a
// header, data packets and an end-of-file packet, until a break ends the
// batch. Each state reads a packet, checks its sequence number and answers
// with an acknowledgement or a NAK; packets that come again because an
// acknowledgement was lost are acknowledged again, within a bound. RECEIVE
// runs it from the Send-Init; the server enters it after acknowledging a
// Send-Init itself, GET and REMOTE with a packet they have already read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/transfer_display.h"
#include "files/transfer_files.h"
#include "protocol/file_records.h"
#include "protocol/packet_channel.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

namespace tolvar {

// What became of one file the partner sent.
struct ReceivedFile {
  enum class End : uint8_t {
    kStored,     // whole, as the end-of-file packet closed it
    kDiscarded,  // cancelled, interrupted or failed, and deleted (INCOMPLETE DISCARD)
    kKept,       // cancelled, interrupted or failed, and kept as far as it came (KEEP)
  };
  std::string name;  // the local name the data went to ("FOO&.TXT" when renamed)
  End end = End::kStored;
};

// How a receive ended, and its files (the first kMaxFiles of them).
struct ReceiveReport {
  static constexpr size_t kMaxFiles = 32;
  TransferDisplay::Outcome outcome = TransferDisplay::Outcome::kFailed;
  std::vector<ReceivedFile> files;
  size_t more_files = 0;  // beyond kMaxFiles
};

class Receiver {
 public:
  static constexpr int kInitTries = 16;
  static constexpr int kTries = 5;

  Receiver(PacketChannel& channel, TransferState& transfer, Settings& settings,
           TransferDisplay& display, TransferFiles& files);

  // A packet already read (GET, REMOTE): the first state acts on it
  // instead of reading one.
  void set_pre_received(const Packet& packet) { pre_received_ = packet; }

  // Runs the machine from the current protocol state (R, or F for the
  // server) until it completes or aborts. The end is shown on the display;
  // a file still open at an abort is deleted under INCOMPLETE DISCARD. A
  // file the sender cancelled (its end-of-file packet asks to discard it)
  // makes the end Interrupted, not Completed.
  TransferDisplay::Outcome receive_files();
  // The outcome and the files of the last receive_files.
  const ReceiveReport& report() const { return report_; }

  // The program is being ended while this receiver runs: the file being
  // received is deleted (INCOMPLETE DISCARD) or kept with every byte that
  // came, those still held for a record too (KEEP).
  void finish_at_termination() { abandon_file(); }

  void step();

 private:
  // Tries, then rpack (or the pre-received packet); nothing when the wait
  // failed (a NAK has been sent) or the state gave up.
  Received receive(int limit, std::string_view give_up_text);
  // receive() in the file and data states: the packet is taken (nothing is
  // pre-received any more) and its data decoded, except for the state's own
  // kind, whose data is read raw by the state.
  Received receive_decoded(int limit, std::string_view give_up_text, uint8_t raw_type);
  // The packet expected came: the next number, one more packet.
  void take_packet();
  void count_retry();
  void send_nak();
  void count_retry_and_nak();
  // Y answering the packet of this sequence number, with this data and
  // check type (the one in use unless given).
  void send_ack(uint8_t seq, std::span<const uint8_t> data = {}, uint8_t check_type = 0);
  // A packet that came again because the partner missed our answer.
  void earlier_kind(const Packet& again, int bound, std::string_view text, bool with_params);
  void give_up(std::string_view text);
  void error_packet_received(const Packet& packet);
  void file_failed();
  // The transfer ends with a file open: INCOMPLETE says what becomes of it.
  void abandon_file();
  // The file being received is over: it goes into the report.
  void file_ended(ReceivedFile::End end);
  // A file that is not stored whole: deleted or kept, as INCOMPLETE says.
  ReceivedFile::End incomplete_end() const;

  void state_init();
  void state_file();
  void state_data();

  PacketChannel& channel_;
  TransferState& t_;
  Settings& settings_;
  TransferDisplay& display_;
  TransferFiles& files_;
  FileRecordSink sink_;
  std::optional<Packet> pre_received_;
  uint8_t agreed_check_ = 1;  // the block-check type our answer to the Send-Init said
  ReceiveReport report_;
  std::optional<std::string> receiving_;  // the local name of the file open
  bool sender_cancelled_ = false;         // the sender asked to discard a file of its own
};

}  // namespace tolvar
