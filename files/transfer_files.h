// The files of a transfer: finding the files to send and reading them in
// 128-byte records, creating the files that arrive (with the name
// conversion, the "&" renaming or the printer), writing them and ending
// them at their exact length, or throwing them away. The sender and the
// receiver call these operations; what the partner is to be told when one
// fails is theirs to send (error_packet()). In the display's screen-output
// mode (the replies of REMOTE commands) nothing is stored: headers and data
// are typed on the console instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_names.h"
#include "files/send_spec.h"
#include "files/transfer_display.h"
#include "pc/console.h"
#include "pc/drives.h"
#include "pc/file_system.h"
#include "settings/settings.h"

namespace tolvar {

inline constexpr size_t kFileRecordSize = 128;

class TransferFiles {
 public:
  TransferFiles(FileSystem& files, const Settings& settings, TransferDisplay& display,
                Console& console, int dos_major_version);
  ~TransferFiles();
  TransferFiles(const TransferFiles&) = delete;
  TransferFiles& operator=(const TransferFiles&) = delete;

  // --- Sending ---

  // Finds the first file that matches the file spec. With `wildcard`
  // the match's name goes into the current file's name; without, the name
  // stays as typed. False when nothing matches. With Reach::kInside (a
  // server) only files inside the drive's directory are found and opened.
  bool start_search(const FileControlBlock& spec, bool wildcard,
                    Drives::Reach reach = Drives::Reach::kAny) {
    return start_search(SendSpec{spec, wildcard, {}, false}, reach);
  }
  // The same for any spec: 8.3, or a Linux name or path (files_to_send).
  // The current file's name is the 8.3 name or form of each match.
  bool start_search(const SendSpec& spec, Drives::Reach reach = Drives::Reach::kAny);
  bool wildcard() const { return wildcard_; }
  // The next match of a wildcard search, opened for sending. False (and
  // the search over) without wildcards, after ^Z ('Z') or when no further
  // match can be opened.
  bool next_file(uint8_t interrupt_flag);
  // Opens the current match: counters set, the display told of a new file.
  // False when it cannot be opened (error_text()/error_packet() say so).
  bool open_for_sending();
  enum class Read { kRecord, kEnd, kError };
  // The next record of the file being sent: up to 128 bytes, the last one
  // only as long as the bytes left. kError when the file cannot be read
  // (error_text()/error_packet() say so).
  Read read_record(std::span<const uint8_t>& record);
  void close_sent_file();
  // The current file: drive and the 8.3 name fields.
  const FileControlBlock& current() const { return current_; }
  // The name the current file's header gives: its 8.3 name or form, or
  // under FILE-NAMES LINUX its on-disk name as it is.
  std::string announced_name() const;
  // The current file's on-disk name when it is no 8.3 name, its control
  // characters as "?"; empty for an 8.3 name.
  std::string own_name_shown() const;
  // Whether announced_name() is the on-disk name (FILE-NAMES LINUX).
  bool announces_linux_name() const { return settings_.linux_file_names; }

  // --- Receiving ---

  // The local name typed after RECEIVE (or GET): it names the first file
  // of the batch only. `name_given` false: the drive alone was given.
  void set_local_name(const FileControlBlock& fcb, bool drive_given, bool name_given);
  // Creates the file a header announces (the received name as it arrived,
  // decoded), shown on the display. False after "?Unable to create file"
  // or "Unable to rename file" (error_packet() holds the text to send).
  bool create_received_file(std::string_view received);
  // One full record of received data. False after "?Disk full" (or another
  // write error): the file is closed, and deleted under INCOMPLETE DISCARD.
  bool write_record(std::span<const uint8_t> record);
  // The end-of-file packet: the bytes still held (0-127), with a Control-Z
  // after them under EOF CTRL-Z, then the file closed at its exact length.
  // A printer stays open for form_feed(). False after a write error.
  bool finish_received_file(std::span<const uint8_t> held);
  // Closes the file and deletes it (a printed file stays open for
  // form_feed()).
  void discard_received_file();
  // The transfer ended while a received file was open: deleted under
  // INCOMPLETE DISCARD, kept with the bytes held under KEEP.
  void abandon_received_file(std::span<const uint8_t> held);
  // A printed file ends with a form feed; the printer is let go.
  void form_feed();
  bool receiving_file() const { return out_ != nullptr; }
  bool printing() const { return printing_; }
  // The disk path the file being received goes to (empty for the printer).
  const std::string& received_path() const { return out_path_; }

  // --- Counters and failures ---
  uint64_t bytes_transferred() const { return bytes_transferred_; }
  uint64_t bytes_remaining() const { return bytes_remaining_; }
  uint64_t percent_divisor() const { return percent_divisor_; }
  // The message shown after the last failure, and the text of the E packet
  // the partner is to get.
  std::string_view error_text() const { return error_text_; }
  std::string_view error_packet() const { return error_packet_; }

 private:
  void fail(std::string_view shown, std::string_view sent,
            TransferDisplay::InRemote in_remote = TransferDisplay::InRemote::kShown);
  // How the file being sent changed since it was opened, once it was read
  // to its end: grew, shrank, replaced at its name, written to.
  std::optional<std::string_view> change_at_end() const;
  // Reports a change of the file being sent: kError.
  Read file_changed(std::string_view how);
  // Whether anything at all (a file, a directory, a symbolic link, also one
  // that leads nowhere) has this 8.3 name, letter case aside.
  bool name_taken(const FileControlBlock& fcb) const;
  bool name_taken(int drive, const std::string& name) const;
  // The name the received file has in its directory: the Linux name it
  // keeps, or its 8.3 name.
  std::string local_name() const;
  std::string local_path() const;
  // The received file takes the first free "&" name of its own; false when
  // there is none. Shows the warning of the renaming.
  bool rename_past_taken();
  // The first free name of the "&" search for a taken one.
  std::optional<FileControlBlock> free_name_for(const FileControlBlock& taken) const;
  // The completed file received beside an old one takes the old one's
  // place. False when it cannot.
  bool put_in_place();
  // What stays of an incomplete file kept beside an old one.
  void keep_partial();
  // The received file, closed already: removed, or kept as it is.
  void settle_closed(bool remove);
  bool write_out(const uint8_t* data, size_t n);
  void type_out(std::span<const uint8_t> bytes);
  void close_received(bool remove);

  FileSystem& files_;
  const Settings& settings_;
  TransferDisplay& display_;
  Console& console_;
  int dos_version_;

  FileControlBlock current_;
  // The wildcard search: its matches in directory order, and the next one.
  std::vector<DirEntry> matches_;
  size_t next_match_ = 0;
  bool wildcard_ = false;
  Drives::Reach reach_ = Drives::Reach::kAny;
  std::string send_path_;
  std::unique_ptr<ReadFile> in_;
  bool end_of_file_ = false;
  std::optional<FileStamp> sent_stamp_;  // the file being sent as it was opened
  uint64_t sent_offset_ = 0;             // bytes of it handed out
  bool end_checked_ = false;
  std::array<uint8_t, kFileRecordSize> record_{};

  FileControlBlock local_;
  bool drive_given_ = false;
  bool name_given_ = false;
  std::unique_ptr<WriteFile> out_;
  // Where the file goes, and the file of its own it is written into until
  // it is complete (WARNING OFF; empty when written at its name).
  std::string out_path_;
  std::string temp_path_;
  int name_length_ = 0;
  // The Linux name a received file keeps (FILE-NAMES LINUX); empty: its
  // 8.3 name in current_.
  std::string linux_local_;
  bool printing_ = false;

  uint64_t bytes_remaining_ = 0;
  uint64_t bytes_transferred_ = 0;
  uint64_t percent_divisor_ = 0;
  std::string error_text_;
  std::string error_packet_;
};

}  // namespace tolvar
