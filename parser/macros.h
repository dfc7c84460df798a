// Macros: named command sequences kept in a fixed table, with IBM built in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "parser/keyword_table.h"

namespace tolvar {

class MacroTable {
 public:
  static constexpr int kMaxDefines = 20;
  static constexpr size_t kBodyStorage = 2000;
  static constexpr int kNameRoom = 100;      // name-table bytes beyond the IBM entry
  static constexpr size_t kDefineText = 99;  // the DEFINE text buffer

  enum class DefineResult { kDefined, kTooMany, kNoRoom, kNoName };

  MacroTable();

  // Defines a macro from DEFINE's text: the name up to the first space,
  // the body after it, "," standing for CR. Nothing changes unless defined.
  DefineResult define(std::string_view text);
  // Whether a DEFINE would be refused before its text is read.
  bool full() const { return count_ >= kMaxDefines; }

  // The name table, sorted, values being macro numbers.
  KeywordTable names() const { return KeywordTable({entries_.data(), entries_size_}); }
  // A macro's body (length and characters, in place in the body storage).
  std::string_view body(uint16_t number) const;
  int count() const { return count_; }

 private:
  struct Name {
    std::array<char, kNameRoom> text{};
    uint8_t length = 0;
  };
  void insert(std::string_view name, uint16_t number);
  void rebuild_entries();

  int count_ = 0;
  std::array<size_t, kMaxDefines + 1> body_at_{};  // offset of each body's length byte
  std::array<uint8_t, kBodyStorage> storage_{};
  size_t free_ = 0;
  int name_room_ = kNameRoom;
  // The name table: names in order, with their macro numbers.
  std::array<Name, kMaxDefines + 1> names_{};
  std::array<uint16_t, kMaxDefines + 1> numbers_{};
  std::array<Keyword, kMaxDefines + 1> entries_{};
  size_t entries_size_ = 0;
};

}  // namespace tolvar
