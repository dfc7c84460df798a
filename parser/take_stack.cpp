#include "parser/take_stack.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tolvar {

namespace {
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr size_t kNameSize = 100;  // composed search names, with the terminating zero
}  // namespace

bool TakeStack::push_file(std::unique_ptr<ReadFile> file) {
  if (full() || file == nullptr) return false;
  int64_t size = file->size();
  if (size < 0) return false;
  Record& r = records_[depth_];
  r.kind = Kind::kFile;
  r.file = std::move(file);
  r.left_in_source = size;
  r.left_in_block = 0;
  r.next = r.buffer.data();
  r.after_cr = false;
  ++depth_;
  if (settings_.take_echo) console_.out("\r\n");
  return true;
}

bool TakeStack::push_text(const uint8_t* text, size_t length) {
  if (full()) return false;
  Record& r = records_[depth_];
  r.kind = Kind::kText;
  r.file.reset();
  r.next = text;
  r.left_in_block = static_cast<int>(length);
  r.left_in_source = static_cast<int64_t>(length);
  r.after_cr = false;
  ++depth_;
  return true;
}

bool TakeStack::push_copied_text(std::string_view text) {
  if (full() || text.size() > kBlockSize) return false;
  Record& r = records_[depth_];
  std::memcpy(r.buffer.data(), text.data(), text.size());
  return push_text(r.buffer.data(), text.size());
}

void TakeStack::pop() {
  if (depth_ == 0) return;
  Record& r = records_[--depth_];
  r.file.reset();
  r.next = nullptr;
  r.left_in_block = 0;
  r.left_in_source = 0;
  in_comment_ = false;
  if (depth_ == 0) interrupted_ = false;
}

void TakeStack::abandon() {
  while (depth_ > 0) pop();
}

bool TakeStack::read_block(Record& r) {
  if (block_hook_) block_hook_();
  int want = r.left_in_source < kBlockSize ? static_cast<int>(r.left_in_source) : kBlockSize;
  int got = 0;
  while (got < want) {
    int n = r.file->read(r.buffer.data() + got, want - got);
    if (n <= 0) break;
    got += n;
  }
  // A file that shrank or cannot be read ends here: nothing stale is fed on.
  if (got < want) r.left_in_source = got;
  if (got == 0) return false;
  r.next = r.buffer.data();
  r.left_in_block = got;
  return true;
}

uint8_t TakeStack::next_char() {
  while (depth_ > 0) {
    Record& r = records_[depth_ - 1];
    if (r.left_in_source <= 0) {
      pop();
      return kCr;
    }
    if (r.left_in_block <= 0 && (r.kind == Kind::kText || !read_block(r))) {
      pop();
      return kCr;
    }
    uint8_t ch = *r.next++;
    --r.left_in_block;
    --r.left_in_source;
    if (ch == kCtrlZ) {
      pop();
      return kCr;
    }
    bool echo = settings_.take_echo;
    bool after_cr = r.after_cr;
    r.after_cr = ch == kCr;
    if (ch == kLf) {
      // A line feed alone ends a line, as in files written on Linux; after
      // a CR it is dropped: CR LF ends one line, with TAKE-ECHO too (were
      // it delivered, each command would show on the line below its prompt).
      // Two line feeds are two lines: a blank line is kept.
      if (after_cr) continue;
      ch = kCr;
    }
    if (in_comment_) {
      if (echo) console_.out(ch);
      if (ch != kCr) continue;
      in_comment_ = false;
      return ch;
    }
    if (ch == ';') {
      in_comment_ = true;
      continue;
    }
    if (echo) console_.out(ch);
    return ch;
  }
  return kCr;
}

std::string path_search(const FileSystem& files, std::string_view name,
                        std::string_view path_value) {
  if (name.empty() || name.size() >= kNameSize) return {};
  auto in_dir = [&](std::string_view dir, std::string_view base) -> std::string {
    if (dir.size() + 1 + base.size() >= kNameSize) return {};
    return files.lookup(dir, base).value_or(std::string());
  };
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    // Only there; the case of the directories on the way counts.
    std::string_view dir = slash == 0 ? std::string_view("/") : name.substr(0, slash);
    std::string_view base = name.substr(slash + 1);
    if (base.empty()) return {};
    return files.lookup(dir, base).value_or(std::string());
  }
  size_t start = 0;
  while (start < path_value.size()) {
    size_t end = path_value.find(':', start);
    if (end == std::string_view::npos) end = path_value.size();
    std::string_view dir = path_value.substr(start, end - start);
    if (!dir.empty()) {
      if (std::string found = in_dir(dir, name); !found.empty()) return found;
    }
    start = end + 1;
  }
  // The name itself, as the current drive holds it: the drive's directory
  // is no part of the name, as it is none of a drive-qualified one.
  return files.lookup(files.drives().dir(0), name).value_or(std::string());
}

DriveName drive_name(const Drives& drives, std::string_view name) {
  DriveName d;
  d.given = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  if (!d.given) return d;
  d.known = drives.names_drive(name[0]);
  if (!d.known) return d;
  d.rest = name.substr(2);
  for (char& c : d.rest)
    if (c == '\\') c = '/';
  d.rest.erase(0, std::min(d.rest.find_first_not_of('/'), d.rest.size()));
  d.path = drives.dir(std::toupper(static_cast<unsigned char>(name[0])) - 'A' + 1);
  if (!d.rest.empty()) d.path += (d.path.back() == '/' ? "" : "/") + d.rest;
  return d;
}

TypedFile find_typed_file(const FileSystem& files, std::string_view name,
                          std::string_view path_value) {
  using Problem = TypedFile::Problem;
  if (name.size() >= kNameSize) return {{}, Problem::kTooLong};
  DriveName drive = drive_name(files.drives(), name);
  if (!drive.given) {
    std::string found = path_search(files, name, path_value);
    return {found, found.empty() ? Problem::kNotFound : Problem::kNone};
  }
  if (!drive.known) return {{}, Problem::kNoDrive};
  // Only there; the case of the directories on the way counts.
  size_t slash = drive.path.rfind('/');
  std::string_view base = std::string_view(drive.path).substr(slash + 1);
  if (drive.rest.empty() || base.empty()) return {{}, Problem::kNotFound};
  std::optional<std::string> found =
      files.lookup(slash == 0 ? "/" : drive.path.substr(0, slash), base);
  if (!found) return {{}, Problem::kNotFound};
  return {*found, Problem::kNone};
}

}  // namespace tolvar
