// The transfer displays of the program: the full-screen one, plain lines,
// the quiet one of REMOTE, and the one the program owns, which picks among
// them at each call.
#pragma once

#include <cstdint>
#include <string>

#include "parser/run_outcome.h"
#include "files/transfer_display.h"
#include "files/transfer_outcomes.h"
#include "pc/console.h"
#include "pc/video.h"
#include "settings/settings.h"

namespace tolvar {

// The 25 x 80 transfer screen: static labels ending in column 20, fields
// from column 22, the help line on row 24, the DEBUG lines on rows 12 and
// 14, the cursor on row 17 at the end. In screen-output mode it keeps out
// of the typed reply's way: no file name, counts or end texts, the error
// after a line break where the reply stands.
class ScreenTransferDisplay : public TransferDisplay {
 public:
  static constexpr int kFieldColumn = 22;
  static constexpr int kFileNameRow = 3;
  static constexpr int kKBytesRow = 4;
  static constexpr int kPercentRow = 5;
  static constexpr int kStateRow = 6;
  static constexpr int kPacketsRow = 8;
  static constexpr int kPacketLengthRow = 7;  // blank but for long packets
  static constexpr int kRetriesRow = 9;
  static constexpr int kErrorRow = 10;
  static constexpr int kWarningRow = 11;
  static constexpr int kSendDebugRow = 12;
  static constexpr int kReceiveDebugRow = 14;
  static constexpr int kEndRow = 17;
  static constexpr std::string_view kHelpLine =
      "^X cancels file, ^Z cancels batch, ^E aborts protocol, ^C aborts at once";

  ScreenTransferDisplay(Console& console, Video& video, const Settings& settings)
      : con_(console), video_(video), settings_(settings) {}

  void start() override;
  void new_file() override;
  void show_file_name(std::string_view name, std::string_view as_name,
                      Direction direction) override;
  void update_bytes(uint64_t bytes_transferred, uint64_t percent_divisor) override;
  void show_packet_count(uint16_t count) override;
  void show_retry_count(uint16_t count) override;
  void show_packet_length(size_t length) override;
  void show_error(std::string_view text, InRemote in_remote) override;
  void show_warning(std::string_view text, InRemote in_remote) override;
  void show_interrupt_notice(uint8_t interrupt_flag) override;
  void show_non_ascii_warning() override;
  void clear_warning() override;
  void show_in_progress(Direction direction) override;
  void end_of_transfer(Direction direction, Outcome outcome) override;
  void show_debug_packet(Direction direction, std::span<const uint8_t> chars, size_t hide_from,
                         size_t hide_to) override;

 private:
  static constexpr uint64_t kInvalid = UINT64_MAX;
  // The cursor to a field at column 22 of the row, the rest of the row
  // cleared when asked.
  void to_field(int row, bool clear);
  void show_state(Direction direction, std::string_view state);
  void print_number(uint64_t value);

  Console& con_;
  Video& video_;
  const Settings& settings_;
  bool percent_label_shown_ = false;
  // What the KBytes and percent fields were last drawn from.
  uint64_t last_kbytes_ = kInvalid;
  uint64_t last_percent_bytes_ = kInvalid;
};

// Clean lines for a log: a line for each file as it starts, errors and
// warnings, DEBUG packets one a line, and at the end the final status with
// the packet and retry counts and the last error.
class PlainTransferDisplay : public TransferDisplay {
 public:
  explicit PlainTransferDisplay(Console& console, const Settings& settings)
      : con_(console), settings_(settings) {}

  void start() override;
  void new_file() override {}
  void show_file_name(std::string_view name, std::string_view as_name,
                      Direction direction) override;
  void update_bytes(uint64_t, uint64_t) override {}
  void show_packet_count(uint16_t count) override { packets_ = count; }
  void show_retry_count(uint16_t count) override { retries_ = count; }
  void show_error(std::string_view text, InRemote in_remote) override;
  void show_warning(std::string_view text, InRemote in_remote) override;
  void show_interrupt_notice(uint8_t interrupt_flag) override;
  void show_non_ascii_warning() override;
  void clear_warning() override {}
  void show_in_progress(Direction) override {}
  void end_of_transfer(Direction direction, Outcome outcome) override;
  void show_debug_packet(Direction direction, std::span<const uint8_t> chars, size_t hide_from,
                         size_t hide_to) override;

 private:
  void line(std::string_view text);

  Console& con_;
  const Settings& settings_;
  uint16_t packets_ = 0;
  uint16_t retries_ = 0;
  std::string last_error_ = "None";
};

// REMOTE on (server mode): nothing of the transfer screen, no counts and no
// end texts; errors and warnings (those not hidden in REMOTE), the
// interrupt notice and the DEBUG lines still go to the display under it.
class QuietTransferDisplay : public TransferDisplay {
 public:
  explicit QuietTransferDisplay(TransferDisplay& shown) : shown_(shown) {}

  void start() override {}
  void new_file() override {}
  void show_file_name(std::string_view, std::string_view, Direction) override {}
  void update_bytes(uint64_t, uint64_t) override {}
  void show_packet_count(uint16_t) override {}
  void show_retry_count(uint16_t) override {}
  void show_error(std::string_view text, InRemote in_remote) override {
    if (in_remote == InRemote::kShown) shown_.show_error(text, in_remote);
  }
  void show_warning(std::string_view text, InRemote in_remote) override {
    if (in_remote == InRemote::kShown) shown_.show_warning(text, in_remote);
  }
  void show_interrupt_notice(uint8_t interrupt_flag) override {
    shown_.show_interrupt_notice(interrupt_flag);
  }
  void show_non_ascii_warning() override { shown_.show_non_ascii_warning(); }
  void clear_warning() override {}
  void show_in_progress(Direction) override {}
  void end_of_transfer(Direction, Outcome) override { set_screen_output(false); }
  void show_debug_packet(Direction direction, std::span<const uint8_t> chars, size_t hide_from,
                         size_t hide_to) override {
    shown_.show_debug_packet(direction, chars, hide_from, hide_to);
  }

 private:
  TransferDisplay& shown_;
};

// The program's transfer display: the quiet one while REMOTE is on,
// otherwise plain lines on a plain console and the screen on the others,
// chosen at every call (SERVER turns REMOTE on and off around its work).
class ConsoleTransferDisplay : public TransferDisplay {
 public:
  ConsoleTransferDisplay(Console& console, Video& video, const Settings& settings)
      : con_(console),
        settings_(settings),
        screen_(console, video, settings),
        plain_(console, settings),
        quiet_screen_(screen_),
        quiet_plain_(plain_) {}

  void start() override { active().start(); }
  void new_file() override {
    // Both remember what they drew; a file starts afresh for either.
    screen_.new_file();
    plain_.new_file();
  }
  void show_file_name(std::string_view name, std::string_view as_name,
                      Direction direction) override {
    active().show_file_name(name, as_name, direction);
    if (outcomes_ != nullptr) outcomes_->file_shown(name, as_name);
  }
  void update_bytes(uint64_t bytes, uint64_t divisor) override {
    active().update_bytes(bytes, divisor);
  }
  void show_packet_count(uint16_t count) override { active().show_packet_count(count); }
  void show_retry_count(uint16_t count) override { active().show_retry_count(count); }
  void show_packet_length(size_t length) override { active().show_packet_length(length); }
  void show_error(std::string_view text, InRemote in_remote) override {
    active().show_error(text, in_remote);
    if (outcomes_ != nullptr) outcomes_->error_shown(text);
  }
  void show_warning(std::string_view text, InRemote in_remote) override {
    active().show_warning(text, in_remote);
  }
  void show_interrupt_notice(uint8_t flag) override {
    active().show_interrupt_notice(flag);
    if (outcomes_ != nullptr) outcomes_->interrupt_shown(flag);
  }
  void show_non_ascii_warning() override { active().show_non_ascii_warning(); }
  void clear_warning() override { active().clear_warning(); }
  void show_in_progress(Direction direction) override { active().show_in_progress(direction); }
  void end_of_transfer(Direction direction, Outcome outcome) override {
    active().end_of_transfer(direction, outcome);
    set_screen_output(false);
    if (outcome != Outcome::kCompleted && run_outcome_ != nullptr) run_outcome_->failed();
    if (outcomes_ != nullptr) outcomes_->ended(direction, outcome);
  }
  void show_debug_packet(Direction direction, std::span<const uint8_t> chars, size_t hide_from,
                         size_t hide_to) override {
    active().show_debug_packet(direction, chars, hide_from, hide_to);
  }

  // Every transfer that does not complete is counted there.
  void record_outcomes_in(RunOutcome& run_outcome) { run_outcome_ = &run_outcome; }
  // Every transfer's files, outcome and reason are recorded there.
  void record_transfers_in(TransferOutcomes& outcomes) { outcomes_ = &outcomes; }

  void set_screen_output(bool on) override {
    TransferDisplay::set_screen_output(on);
    for (TransferDisplay* d :
         {static_cast<TransferDisplay*>(&screen_), static_cast<TransferDisplay*>(&plain_),
          static_cast<TransferDisplay*>(&quiet_screen_),
          static_cast<TransferDisplay*>(&quiet_plain_)})
      d->set_screen_output(on);
  }

 private:
  TransferDisplay& active() {
    TransferDisplay& shown = con_.plain() ? static_cast<TransferDisplay&>(plain_) : screen_;
    if (!settings_.remote) return shown;
    return con_.plain() ? static_cast<TransferDisplay&>(quiet_plain_) : quiet_screen_;
  }

  Console& con_;
  const Settings& settings_;
  ScreenTransferDisplay screen_;
  PlainTransferDisplay plain_;
  QuietTransferDisplay quiet_screen_;
  QuietTransferDisplay quiet_plain_;
  RunOutcome* run_outcome_ = nullptr;
  TransferOutcomes* outcomes_ = nullptr;
};

}  // namespace tolvar
