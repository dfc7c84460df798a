// The transfer display: what the sender, the receiver, the server, the
// file layer and the packet routines show while a transfer runs. They call
// these operations by what they mean; where and how it is shown is the
// display's business, so none of them positions a cursor or asks which
// console it runs on.
//
// Implementations:
//   ScreenTransferDisplay  the full-screen display of the 25 x 80 screen
//   PlainTransferDisplay   clean lines for a plain console (scripts, pipes)
//   QuietTransferDisplay   REMOTE on (server mode): only errors and warnings
//   ConsoleTransferDisplay the program's one: quiet while REMOTE is on,
//                          otherwise screen or plain by the console
//   RecordingTransferDisplay (tests/support/) every call as a line of text
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tolvar {

class TransferDisplay {
 public:
  enum class Direction { kSending, kReceiving };
  enum class Outcome { kCompleted, kInterrupted, kFailed };
  // A machine that stopped in state C succeeded: Completed, or Interrupted
  // when the interrupt flag is set; one that was aborted failed.
  static Outcome outcome_of(bool succeeded, uint8_t interrupt_flag) {
    if (!succeeded) return Outcome::kFailed;
    return interrupt_flag != 0 ? Outcome::kInterrupted : Outcome::kCompleted;
  }
  // "Completed", "Interrupted" or "Failed".
  static std::string_view outcome_text(Outcome outcome) {
    switch (outcome) {
      case Outcome::kCompleted:
        return "Completed";
      case Outcome::kInterrupted:
        return "Interrupted";
      case Outcome::kFailed:
        break;
    }
    return "Failed";
  }
  // Whether an error or warning is also shown while REMOTE is on. Most are;
  // the file layer's renaming and creation messages and GET's "?Unable to
  // receive initiate" are not.
  enum class InRemote { kShown, kHidden };

  virtual ~TransferDisplay() = default;

  // A transfer starts (REMOTE off): the screen with its static text and the
  // help line; the percent label is not shown yet. The caller resets the
  // file layer's record buffer and the non-ASCII-warning flag itself.
  virtual void start() = 0;
  // A file was opened or created: the next update_bytes draws KBytes and
  // percent whatever they were before.
  virtual void new_file() = 0;
  // The file-name field: the name, and when as_name is not empty, " AS "
  // and the local name (receiving) or "  as  " and the name it is sent as,
  // as the user gave it (sending). GET and REMOTE show the name they ask
  // the server for.
  virtual void show_file_name(std::string_view name, std::string_view as_name = {},
                              Direction direction = Direction::kReceiving) = 0;
  // After each record read or written: KBytes (bytes / 1024) and, when the
  // divisor is not 0 (sending a file of 100 bytes or more), the percent
  // (bytes / divisor, at most 100). Drawn only when they changed.
  virtual void update_bytes(uint64_t bytes_transferred, uint64_t percent_divisor) = 0;
  virtual void show_packet_count(uint16_t count) = 0;
  virtual void show_retry_count(uint16_t count) = 0;
  // While the transfer extension's long packets are in use: the length of
  // the data fields that go (or came last). Never called otherwise, so the
  // screen stays as it is.
  virtual void show_packet_length(size_t) {}
  // The Last error field.
  virtual void show_error(std::string_view text, InRemote in_remote = InRemote::kShown) = 0;
  // The Last warning field, cleared first.
  virtual void show_warning(std::string_view text, InRemote in_remote = InRemote::kShown) = 0;
  // "File interrupt" for an interrupt flag of 'X', else "File group interrupt".
  virtual void show_interrupt_notice(uint8_t interrupt_flag) = 0;
  // "Warning - Non Ascii char", in every mode.
  virtual void show_non_ascii_warning() = 0;
  virtual void clear_warning() = 0;
  // "Sending: In progress" or "Receiving: In progress" in the state field.
  virtual void show_in_progress(Direction direction) = 0;
  // The transfer's machine stopped. Completed sending rewrites the percent
  // row as 100%; then the state, two bells with BELL on, the help line
  // cleared and the cursor below the display. In screen-output mode it only
  // ends that mode.
  virtual void end_of_transfer(Direction direction, Outcome outcome) = 0;
  // The DEBUG line of a packet sent (Spack) or received (Rpack), as it went
  // or came; characters [hide_from, hide_to) are shown as '*'.
  virtual void show_debug_packet(Direction direction, std::span<const uint8_t> chars,
                                 size_t hide_from = 0, size_t hide_to = 0) = 0;

  // Screen-output mode: a REMOTE command's reply is typed on the screen
  // rather than stored; the display keeps out of its way (no counts, the
  // error as a line of its own). The file layer reads it too.
  // end_of_transfer ends it.
  virtual void set_screen_output(bool on) { screen_output_ = on; }
  virtual bool screen_output() const { return screen_output_; }

 private:
  bool screen_output_ = false;
};

}  // namespace tolvar
