#include "files/transfer_files.h"

#include <algorithm>
#include <utility>

namespace tolvar {

namespace {

constexpr uint8_t kControlZ = 0x1A;
constexpr uint8_t kFormFeed = 0x0C;
constexpr std::string_view kUnableToRead = "?Unable to read file";
constexpr std::string_view kUnableToReadPacket = "Tolvar-MS: Unable to read file";
constexpr std::string_view kFileChanged = "File changed while it was sent";
constexpr std::string_view kInitFileRefused =
    "?Refusing the name MSTOLVAR.INI: it is the init file";

// Characters placed in a name field typed by the user.
int name_length_of(const Name83& name) {
  int n = 0;
  while (n < 8 && name[n] != ' ') ++n;
  return n;
}

}  // namespace

TransferFiles::TransferFiles(FileSystem& files, const Settings& settings, TransferDisplay& display,
                             Console& console, int dos_major_version)
    : files_(files),
      settings_(settings),
      display_(display),
      console_(console),
      dos_version_(dos_major_version) {}

void TransferFiles::type_out(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) console_.out(b);
}

TransferFiles::~TransferFiles() = default;

void TransferFiles::fail(std::string_view shown, std::string_view sent,
                         TransferDisplay::InRemote in_remote) {
  error_text_ = shown;
  error_packet_ = sent;
  if (!shown.empty()) display_.show_error(shown, in_remote);
}

// ---------------------------------------------------------------- sending

bool TransferFiles::start_search(const SendSpec& spec, Drives::Reach reach) {
  current_ = spec.fcb;
  reach_ = reach;
  matches_ = files_to_send(files_.drives(), spec, reach);
  next_match_ = 0;
  wildcard_ = false;
  if (matches_.empty()) return false;
  const DirEntry& first = matches_[next_match_++];
  send_path_ = first.path;
  current_.name = first.name;
  if (spec.wildcard) {
    wildcard_ = true;
  } else {
    matches_.clear();
  }
  return true;
}

std::string TransferFiles::own_name_shown() const {
  if (send_path_.empty()) return {};
  std::string own = send_path_.substr(send_path_.rfind('/') + 1);
  if (name83_of(own)) return {};
  for (char& c : own)
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) == 0x7F) c = '?';
  return own;
}

std::string TransferFiles::announced_name() const {
  if (!settings_.linux_file_names || send_path_.empty()) return header_name(current_.name);
  return send_path_.substr(send_path_.rfind('/') + 1);
}

bool TransferFiles::next_file(uint8_t interrupt_flag) {
  if (interrupt_flag == 'Z' || !wildcard_) {
    wildcard_ = false;
    return false;
  }
  // A match that went away (or cannot be read) since the search began is
  // passed over.
  while (next_match_ < matches_.size()) {
    const DirEntry& e = matches_[next_match_++];
    current_.name = e.name;
    send_path_ = e.path;
    if (open_for_sending()) return true;
  }
  wildcard_ = false;
  matches_.clear();
  return false;
}

bool TransferFiles::open_for_sending() {
  end_of_file_ = false;
  in_.reset();
  Opened<ReadFile> opened =
      reach_ == Drives::Reach::kInside
          ? files_.open_read_inside(send_path_, files_.drives().dir(current_.drive))
          : files_.open_read(send_path_);
  if (!opened) {
    fail(kUnableToRead, kUnableToReadPacket);
    return false;
  }
  in_ = std::make_unique<ReadAheadFile>(std::move(opened.file));
  sent_stamp_ = in_->stamp();
  sent_offset_ = 0;
  end_checked_ = false;
  bytes_remaining_ = static_cast<uint64_t>(std::max<int64_t>(in_->size(), 0));
  percent_divisor_ = bytes_remaining_ / 100;
  bytes_transferred_ = 0;
  display_.new_file();
  if (bytes_remaining_ == 0) end_of_file_ = true;
  return true;
}

std::optional<std::string_view> TransferFiles::change_at_end() const {
  std::optional<FileStamp> now = in_->stamp();
  if (!sent_stamp_ || !now) return std::nullopt;
  if (now->size > sent_stamp_->size) return "it grew";
  if (now->size < sent_stamp_->size) return "it shrank";
  std::optional<FileStamp> at_name = files_.stamp_of(send_path_);
  if (!at_name || !at_name->same_file(*sent_stamp_)) return "it was replaced or removed";
  if (now->modified_ns != sent_stamp_->modified_ns) return "it was written to";
  return std::nullopt;
}

TransferFiles::Read TransferFiles::file_changed(std::string_view how) {
  // What the partner has so far is not the file as it is: the transfer
  // stops here, and no byte read before the change goes after it.
  display_.show_warning(kFileChanged);
  std::string what(kFileChanged);
  what += ": ";
  what += how;
  fail("?" + what, "Tolvar-MS: " + what);
  return Read::kError;
}

TransferFiles::Read TransferFiles::read_record(std::span<const uint8_t>& record) {
  record = {};
  if (in_ == nullptr) return Read::kEnd;
  if (end_of_file_) {
    // Once, when everything was read: the file is still the one it was.
    if (!end_checked_) {
      end_checked_ = true;
      if (std::optional<std::string_view> how = change_at_end()) return file_changed(*how);
    }
    return Read::kEnd;
  }
  const bool last = bytes_remaining_ <= kFileRecordSize;
  const size_t want = last ? static_cast<size_t>(bytes_remaining_) : kFileRecordSize;
  size_t got = 0;
  while (got < want) {
    int n = in_->read(record_.data() + got, static_cast<int>(want - got));
    if (n < 0) {
      fail(kUnableToRead, kUnableToReadPacket);
      return Read::kError;
    }
    if (n == 0) return file_changed("it shrank");
    got += static_cast<size_t>(n);
  }
  // What was read ahead may hold bytes the file no longer has.
  if (int64_t now = in_->size(); now >= 0 && static_cast<uint64_t>(now) < sent_offset_ + got)
    return file_changed("it shrank");
  sent_offset_ += got;
  if (last) {
    end_of_file_ = true;
    bytes_remaining_ = 0;
  } else {
    bytes_remaining_ -= kFileRecordSize;
    bytes_transferred_ += kFileRecordSize;
    display_.update_bytes(bytes_transferred_, percent_divisor_);
  }
  record = std::span<const uint8_t>(record_.data(), got);
  if (got == 0) return Read::kEnd;
  return Read::kRecord;
}

void TransferFiles::close_sent_file() {
  in_.reset();
}

// -------------------------------------------------------------- receiving

void TransferFiles::set_local_name(const FileControlBlock& fcb, bool drive_given, bool name_given) {
  local_ = fcb;
  drive_given_ = drive_given;
  name_given_ = name_given;
}

bool TransferFiles::name_taken(const FileControlBlock& fcb) const {
  return name_taken(fcb.drive, text_of_name83(fcb.name));
}

bool TransferFiles::name_taken(int drive, const std::string& name) const {
  std::string dir = files_.drives().dir(drive);
  if (dir.empty()) return false;
  return files_.lookup_any(dir, name).has_value();
}

std::string TransferFiles::local_name() const {
  return linux_local_.empty() ? text_of_name83(current_.name) : linux_local_;
}

std::string TransferFiles::local_path() const {
  if (linux_local_.empty()) return files_.path_of(current_);
  std::string dir = files_.drives().dir(current_.drive);
  if (dir.empty()) return {};
  return dir.back() == '/' ? dir + linux_local_ : dir + "/" + linux_local_;
}

bool TransferFiles::rename_past_taken() {
  std::string to;
  if (!linux_local_.empty()) {
    std::optional<std::string> free = free_linux_name(
        linux_local_, [&](const std::string& n) { return name_taken(current_.drive, n); });
    if (!free) return false;
    linux_local_ = to = *free;
  } else {
    std::optional<FileControlBlock> free = free_name_for(current_);
    if (!free) return false;
    current_ = *free;
    to = name83_field_text(current_.name);
  }
  display_.show_warning("Renaming file to " + to, TransferDisplay::InRemote::kHidden);
  return true;
}

std::optional<FileControlBlock> TransferFiles::free_name_for(const FileControlBlock& taken) const {
  std::optional<Name83> free = free_name(taken.name, name_length_, [&](const Name83& n) {
    FileControlBlock f = taken;
    f.name = n;
    return name_taken(f);
  });
  if (!free) return std::nullopt;
  FileControlBlock f = taken;
  f.name = *free;
  return f;
}

bool TransferFiles::create_received_file(std::string_view received) {
  using InRemote = TransferDisplay::InRemote;
  error_text_.clear();
  error_packet_.clear();
  close_received(false);
  if (display_.screen_output()) {
    // A reply's header: its text on a line of its own; nothing is created.
    if (!received.empty()) {
      console_.out("\r\n");
      console_.out(received);
    }
    console_.out("\r\n");
    drive_given_ = name_given_ = false;
    return true;
  }

  FileControlBlock target;
  bool differs = false;
  int name_length = 0;
  linux_local_.clear();
  if (name_given_) {
    target = local_;
    differs = true;
    name_length = name_length_of(target.name);
  } else {
    ReceivedName r = convert_received_name(received, dos_version_);
    target.drive = drive_given_ ? local_.drive : 0;
    target.name = r.name;
    differs = r.replaced;
    name_length = r.name_length;
    // Kept as it came, made safe, where both sides use Linux names.
    if (std::optional<SafeLinuxName> safe = safe_linux_name(received);
        safe && settings_.linux_file_names) {
      linux_local_ = safe->name;
      differs = safe->replaced;
    }
  }
  DisplayedName shown = received_display_name(
      received, target.name, differs || !linux_local_.empty(), drive_given_ ? target.drive : 0);
  if (!linux_local_.empty()) shown.as_name = differs ? linux_local_ : std::string();
  display_.show_file_name(shown.name, shown.as_name);
  // What RECEIVE named applies to the first file only.
  drive_given_ = name_given_ = false;
  current_ = target;

  if (!settings_.destination_disk) {
    Opened<WriteFile> printer = files_.open_printer();
    if (!printer) {
      fail("?Unable to create file", "?Unable to create file", InRemote::kHidden);
      return false;
    }
    out_ = std::move(printer.file);
    out_path_.clear();
    printing_ = true;
  } else {
    // A file from the line never becomes the init file, which the next
    // start would run: the name is refused whoever chose it.
    if (is_init_file_name(local_name())) {
      fail(kInitFileRefused, kInitFileRefused);
      return false;
    }
    if (files_.path_of(target).empty()) {
      fail("?Unable to create file", "?Unable to create file", InRemote::kHidden);
      return false;
    }
    name_length_ = name_length;
    if (settings_.warning && name_taken(current_.drive, local_name())) {
      // Whatever holds the name (a file, a directory, a symbolic link,
      // one that leads nowhere too) stays: the new file gets a name of
      // its own.
      if (!rename_past_taken()) {
        display_.show_warning("Renaming file to ", InRemote::kHidden);
        fail("Unable to rename file", "Unable to rename file", InRemote::kHidden);
        return false;
      }
    }
    std::string path = local_path();
    Opened<WriteFile> created;
    temp_path_.clear();
    if (settings_.warning) {
      // A name nothing holds: the file is made there, exclusively.
      created = files_.create_new(path);
    } else {
      // An old file of the name stays as it is until the new one is
      // complete: the data goes into a file of its own beside it, put in
      // the old one's place at the end (finish_received_file).
      if (files_.is_directory(path)) {
        fail("?Unable to create file", "?Unable to create file", InRemote::kHidden);
        return false;
      }
      created = files_.create_temporary(files_.drives().dir(current_.drive), temp_path_);
    }
    if (!created) {
      temp_path_.clear();
      fail("?Unable to create file", "?Unable to create file", InRemote::kHidden);
      return false;
    }
    out_ = std::move(created.file);
    out_path_ = path;
    printing_ = false;
  }
  bytes_transferred_ = 0;
  percent_divisor_ = 0;
  display_.new_file();
  return true;
}

bool TransferFiles::write_out(const uint8_t* data, size_t n) {
  if (out_ == nullptr) return false;
  FileError e = out_->write(data, n);
  if (e == FileError::kNone) return true;
  // The file is aborted: closed, and deleted under DISCARD.
  close_received(settings_.incomplete_discard);
  fail(e == FileError::kDiskFull ? "?Disk full" : "?Unable to write file",
       "?Unable to receive data");
  return false;
}

bool TransferFiles::write_record(std::span<const uint8_t> record) {
  if (display_.screen_output()) {
    type_out(record);
    return true;
  }
  if (!write_out(record.data(), record.size())) return false;
  bytes_transferred_ += record.size();
  display_.update_bytes(bytes_transferred_, percent_divisor_);
  return true;
}

bool TransferFiles::finish_received_file(std::span<const uint8_t> held) {
  if (display_.screen_output()) {
    type_out(held);
    return true;
  }
  std::array<uint8_t, kFileRecordSize + 1> last{};
  size_t k = std::min(held.size(), kFileRecordSize);
  std::copy_n(held.begin(), k, last.begin());
  if (settings_.eof_ctrl_z) last[k++] = kControlZ;
  if (k > 0 && !write_out(last.data(), k)) return false;
  if (printing_) return true;
  if (out_ != nullptr) {
    FileError e = out_->close();
    out_.reset();
    if (e != FileError::kNone) {
      // A write that failed only at the close: the file is not complete.
      settle_closed(settings_.incomplete_discard);
      fail(e == FileError::kDiskFull ? "?Disk full" : "?Unable to write file",
           "?Unable to receive data");
      return false;
    }
    if (!put_in_place()) {
      settle_closed(settings_.incomplete_discard);
      fail("?Unable to create file", "?Unable to create file", TransferDisplay::InRemote::kHidden);
      return false;
    }
  }
  return true;
}

bool TransferFiles::put_in_place() {
  if (temp_path_.empty()) return true;
  // An old file whose on-disk 8.3 name differs in letter case goes once
  // the new one is in place; Linux names that differ so are other files.
  std::optional<std::string> old;
  if (linux_local_.empty())
    old = files_.lookup_any(files_.drives().dir(current_.drive), text_of_name83(current_.name));
  if (files_.replace(temp_path_, out_path_) != FileError::kNone) return false;
  temp_path_.clear();
  if (old && *old != out_path_ && !files_.is_directory(*old)) files_.remove(*old);
  return true;
}

void TransferFiles::keep_partial() {
  if (temp_path_.empty()) return;  // made under a name of its own
  const std::string temp = std::exchange(temp_path_, {});
  // The old file stays: what came is kept beside it, under its name when
  // nothing holds that, otherwise under the first free "&" name.
  if (!name_taken(current_.drive, local_name()) &&
      files_.rename(temp, out_path_) == FileError::kNone)
    return;
  if (rename_past_taken()) {
    std::string path = local_path();
    if (files_.rename(temp, path) == FileError::kNone) {
      out_path_ = path;
      return;
    }
  }
  files_.remove(temp);
}

void TransferFiles::settle_closed(bool remove) {
  if (printing_ || out_path_.empty()) return;
  if (!remove) {
    keep_partial();
  } else if (!temp_path_.empty()) {
    files_.remove(std::exchange(temp_path_, {}));
  } else {
    files_.remove(out_path_);
  }
}

void TransferFiles::discard_received_file() {
  if (printing_) return;
  close_received(true);
}

void TransferFiles::abandon_received_file(std::span<const uint8_t> held) {
  if (out_ == nullptr) return;
  if (settings_.incomplete_discard && !printing_) {
    close_received(true);
    return;
  }
  if (!held.empty()) out_->write(held.data(), held.size());
  close_received(false);
}

void TransferFiles::form_feed() {
  if (out_ != nullptr && printing_) {
    out_->write(&kFormFeed, 1);
    out_->close();
  }
  out_.reset();
  printing_ = false;
}

void TransferFiles::close_received(bool remove) {
  if (out_ == nullptr) return;
  out_->close();
  out_.reset();
  settle_closed(remove);
  printing_ = false;
}

}  // namespace tolvar
