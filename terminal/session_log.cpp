/*
 * Buffers the session log into 128-byte records and passes printer echo straight through. In both
 * classes an open file pointer is what "on" means, and writes without one are ignored. Write
 * errors are not returned to the writer but kept until take_failure, or the log's close, hands
 * them out.
 */
#include "terminal/session_log.h"

#include <algorithm>
#include <cstring>

namespace tolvar {

FileError SessionLog::open(const std::string& path) {
  if (is_open()) return FileError::kExists;
  Opened<WriteFile> made = files_.create_replacing(path);
  if (!made) return made.error;
  file_ = std::move(made.file);
  path_ = files_.resolve(path);
  free_ = kRecordSize;
  failure_ = FileError::kNone;
  failure_told_ = false;
  return FileError::kNone;
}

void SessionLog::write(std::string_view text) {
  if (!is_open()) return;
  while (!text.empty()) {
    const size_t n = std::min(text.size(), free_);
    // free_ counts unused bytes, so kRecordSize - free_ is the write offset. With 28 free, a
    // 50-character text goes in at 100, fills the record with 28 characters and leaves 22 for the
    // next one.
    std::memcpy(record_.data() + (kRecordSize - free_), text.data(), n);
    text.remove_prefix(n);
    free_ -= n;
    if (free_ == 0) write_record(kRecordSize);
  }
}

void SessionLog::write_record(size_t n) {
  FileError e = file_->write(record_.data(), n);
  // Only the first error is kept. The buffer is emptied even after a failure, so write() can go
  // on.
  if (e != FileError::kNone && failure_ == FileError::kNone) failure_ = e;
  free_ = kRecordSize;
}

FileError SessionLog::close() {
  if (!is_open()) return FileError::kNone;
  // This must precede the close, as put() needs an open file. With 127 bytes buffered it fills the
  // record, which is written at once, and no partial record remains.
  put(kCtrlZ);
  // A partly filled record goes out only as far as it is filled, so the
  // file ends right after the Control-Z.
  if (free_ < kRecordSize) write_record(kRecordSize - free_);
  FileError closed = file_->close();
  file_.reset();
  path_.clear();
  if (closed != FileError::kNone && failure_ == FileError::kNone) failure_ = closed;
  FileError result = failure_told_ ? FileError::kNone : failure_;
  failure_ = FileError::kNone;
  failure_told_ = false;
  return result;
}

std::optional<FileError> SessionLog::take_failure() {
  if (failure_ == FileError::kNone || failure_told_) return std::nullopt;
  // failure_ stays set, so later errors of the same log are neither stored nor reported.
  failure_told_ = true;
  return failure_;
}

FileError PrinterEcho::start() {
  if (on()) return FileError::kNone;
  failure_ = FileError::kNone;
  Opened<WriteFile> opened = files_.open_printer();
  if (!opened) return opened.error;
  printer_ = std::move(opened.file);
  return FileError::kNone;
}

void PrinterEcho::stop() {
  if (!on()) return;
  FileError e = printer_->close();
  printer_.reset();
  if (e != FileError::kNone) failure_ = e;
}

void PrinterEcho::write(std::string_view text) {
  if (!on() || text.empty()) return;
  FileError e = printer_->write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (e == FileError::kNone) return;
  printer_->close();
  // Dropping the file makes on() false, so later characters are ignored until start() is called
  // again.
  printer_.reset();
  failure_ = e;
}

std::optional<FileError> PrinterEcho::take_failure() {
  if (failure_ == FileError::kNone) return std::nullopt;
  FileError e = failure_;
  failure_ = FileError::kNone;
  return e;
}

}  // namespace tolvar
