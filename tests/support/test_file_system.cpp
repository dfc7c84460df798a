/*
 * Puts faults in front of a real file layer: the creation, removal and printer calls check their
 * configured error first and otherwise go on to real_ or the in-memory printer. Files created here
 * and printer handles are wrapped in BudgetFile, and all of them draw on the one budget_, so a
 * limit counts bytes across handles. They hold references into the TestFileSystem, which must
 * outlive them.
 */
#include "tests/support/test_file_system.h"

#include <algorithm>
#include <cstring>

namespace tolvar::testing {

namespace {

// Writes through to `inner` (a real file, or nothing for the printer,
// whose bytes go to `sink`) until the shared budget runs out.
class BudgetFile : public WriteFile {
 public:
  // A null `inner` needs a non-null `sink`, since put() has nowhere else to send the bytes;
  // `closes` may be null.
  BudgetFile(std::unique_ptr<WriteFile> inner, TestFileSystem::Budget& budget, std::string* sink,
             int* closes)
      : inner_(std::move(inner)), budget_(budget), sink_(sink), closes_(closes) {}
  ~BudgetFile() override { close(); }

  FileError write(const uint8_t* data, size_t n) override {
    if (closed_) return FileError::kFailed;
    size_t fits = n;
    // With 10 bytes left, a write of 15 puts down 10 and returns the budget's error, and the next
    // write puts down none. A write of exactly 10 succeeds.
    if (budget_.left) fits = static_cast<size_t>(std::min<uint64_t>(n, *budget_.left));
    if (FileError e = put(data, fits); e != FileError::kNone) return e;
    if (budget_.left) *budget_.left -= fits;
    return fits < n ? budget_.error : FileError::kNone;
  }
  FileError truncate(uint64_t length) override {
    if (closed_ || inner_ == nullptr) return FileError::kFailed;
    return inner_->truncate(length);
  }
  FileError close() override {
    if (closed_) return FileError::kNone;
    // Set before the inner close, so a second call, including the destructor's, neither closes nor
    // counts again, even if the first reported an error.
    closed_ = true;
    if (closes_ != nullptr) ++*closes_;
    return inner_ != nullptr ? inner_->close() : FileError::kNone;
  }

 private:
  FileError put(const uint8_t* data, size_t n) {
    if (inner_ != nullptr) return inner_->write(data, n);
    sink_->append(reinterpret_cast<const char*>(data), n);
    return FileError::kNone;
  }

  std::unique_ptr<WriteFile> inner_;
  TestFileSystem::Budget& budget_;
  std::string* sink_;
  int* closes_;
  bool closed_ = false;
};

// Bytes made up on the fly: the bytes of each 128-byte block are its
// number % 251.
class MadeUpFile : public ReadFile {
 public:
  explicit MadeUpFile(uint64_t size) : size_(size) {}
  int read(uint8_t* buf, int n) override {
    if (n <= 0) return 0;
    // at_ never passes size_, so the subtraction cannot wrap; at the end k is 0 and the read
    // returns 0.
    const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), size_ - at_);
    for (uint64_t i = 0; i < k;) {
      const uint64_t block = (at_ + i) / 128;
      // Each run stops at a block boundary: 100 bytes read from offset 100 are 28 bytes of block
      // 0, then 72 of block 1.
      const uint64_t run = std::min<uint64_t>(k - i, (block + 1) * 128 - (at_ + i));
      std::memset(buf + i, static_cast<int>(block % 251), run);
      i += run;
    }
    at_ += k;
    return static_cast<int>(k);
  }
  int64_t size() const override { return static_cast<int64_t>(size_); }

 private:
  uint64_t size_;
  uint64_t at_ = 0;
};

}  // namespace

TestFileSystem::TestFileSystem(const Drives& drives) : FileSystem(drives), real_(drives, "") {}

// Open handles refer to the same budget, so a new limit applies to them at once and replaces what
// was left of the old one.
void TestFileSystem::fail_writes_after(uint64_t bytes, FileError error) {
  budget_.left = bytes;
  budget_.error = error;
}

Opened<WriteFile> TestFileSystem::faulty(Opened<WriteFile> opened) {
  if (!opened) return opened;
  return {std::make_unique<BudgetFile>(std::move(opened.file), budget_, nullptr, nullptr),
          FileError::kNone};
}

Opened<WriteFile> TestFileSystem::create_new(std::string_view name) {
  if (create_error_ != FileError::kNone) return {nullptr, create_error_};
  return faulty(real_.create_new(name));
}

Opened<WriteFile> TestFileSystem::create_replacing(std::string_view name) {
  if (create_error_ != FileError::kNone) return {nullptr, create_error_};
  return faulty(real_.create_replacing(name));
}

Opened<ReadFile> TestFileSystem::open_read(std::string_view name) {
  // The match is made on the resolved name, the form made_up_path_ is kept in, and it bypasses
  // real_ altogether.
  if (!made_up_path_.empty() && resolve(name) == made_up_path_)
    return {std::make_unique<MadeUpFile>(made_up_size_), FileError::kNone};
  return real_.open_read(name);
}

Opened<WriteFile> TestFileSystem::create_temporary(std::string_view dir, std::string& path) {
  if (create_error_ != FileError::kNone) return {nullptr, create_error_};
  return faulty(real_.create_temporary(dir, path));
}

Opened<WriteFile> TestFileSystem::open_printer() {
  if (printer_error_ != FileError::kNone) return {nullptr, printer_error_};
  ++printer_opens_;
  return {std::make_unique<BudgetFile>(nullptr, budget_, &printer_output_, &printer_closes_),
          FileError::kNone};
}

FileError TestFileSystem::remove(std::string_view name) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is compared.
  std::string_view base = name.substr(name.rfind('/') + 1);
  if (remove_error_ != FileError::kNone && base == remove_fails_name_) return remove_error_;
  return real_.remove(name);
}

}  // namespace tolvar::testing
