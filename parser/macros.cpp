/*
 * Stores macro bodies back to back in one byte array, each behind its length byte, and keeps a
 * sorted name table that leads to them by macro number. Defining a macro checks the limits first,
 * then appends the body and hands name and number to the insertion, which rebuilds the keyword
 * views.
 */
#include "parser/macros.h"

#include <algorithm>

namespace tolvar {

namespace {
constexpr std::string_view kIbmBody =
    "set timer on\rset parity mark\rset local-echo on\rset handshake xon\rset flow none\r";
static_assert(kIbmBody.size() == 79);
}  // namespace

MacroTable::MacroTable() {
  storage_[0] = static_cast<uint8_t>(kIbmBody.size());
  std::copy(kIbmBody.begin(), kIbmBody.end(), storage_.begin() + 1);
  body_at_[0] = 0;
  free_ = 1 + kIbmBody.size();
  insert("IBM", 0);
}

std::string_view MacroTable::body(uint16_t number) const {
  if (number > count_) return {};
  const uint8_t* p = storage_.data() + body_at_[number];
  return {reinterpret_cast<const char*>(p + 1), p[0]};
}

MacroTable::DefineResult MacroTable::define(std::string_view text) {
  if (full()) return DefineResult::kTooMany;
  if (text.size() > kDefineText) return DefineResult::kNoRoom;
  size_t space = text.find(' ');
  std::string name(text.substr(0, space));
  if (name.empty()) return DefineResult::kNoName;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  std::string_view body =
      space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);

  // Each name costs its length plus 4, so 20 one-letter names use 20 * 5 = 100, the whole room; a
  // single name can have at most 96 characters.
  int entry_size = static_cast<int>(name.size()) + 4;
  // An entry that fits the room left exactly is taken: the table has the bytes.
  if (entry_size > name_room_) return DefineResult::kNoRoom;
  if (free_ + 1 + body.size() > kBodyStorage) return DefineResult::kNoRoom;
  name_room_ -= entry_size;

  // A redefinition also takes a new number and fresh storage: the old body's bytes stay in place,
  // and a view of them still reads the old text.
  uint16_t number = static_cast<uint16_t>(++count_);
  body_at_[number] = free_;
  storage_[free_++] = static_cast<uint8_t>(body.size());
  for (char c : body) storage_[free_++] = static_cast<uint8_t>(c == ',' ? '\r' : c);
  insert(name, number);
  return DefineResult::kDefined;
}

void MacroTable::insert(std::string_view name, uint16_t number) {
  size_t i = 0;
  for (; i < entries_size_; ++i) {
    std::string_view have(names_[i].text.data(), names_[i].length);
    if (name == have) {  // redefinition: the entry is replaced in place
      numbers_[i] = number;
      rebuild_entries();
      return;
    }
    if (name < have) break;  // byte order; a prefix goes first
  }
  // Moves from the end down, so that no entry is overwritten before it is copied.
  for (size_t j = entries_size_; j > i; --j) {
    names_[j] = names_[j - 1];
    numbers_[j] = numbers_[j - 1];
  }
  names_[i].length = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), names_[i].text.begin());
  numbers_[i] = number;
  ++entries_size_;
  rebuild_entries();
}

// The views point into names_, so a shifted or newly filled slot leaves them stale until they are
// built again.
void MacroTable::rebuild_entries() {
  for (size_t i = 0; i < entries_size_; ++i)
    entries_[i] = Keyword{std::string_view(names_[i].text.data(), names_[i].length), numbers_[i]};
}

}  // namespace tolvar
