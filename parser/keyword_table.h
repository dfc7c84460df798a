// Keyword tables: every keyword list of the program (commands, SET
// parameters and values, macro names) is a table of upper-case keywords in
// ascending byte order, each with a 16-bit value.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tolvar {

struct Keyword {
  std::string_view text;  // upper case
  uint16_t value;
};

class KeywordTable {
 public:
  constexpr KeywordTable(std::span<const Keyword> entries) : entries_(entries) {}
  constexpr size_t size() const { return entries_.size(); }
  constexpr const Keyword& operator[](size_t i) const { return entries_[i]; }
  constexpr auto begin() const { return entries_.begin(); }
  constexpr auto end() const { return entries_.end(); }

  // Matching relies on this order: a keyword that is a prefix of another
  // stands before it.
  constexpr bool sorted() const {
    for (size_t i = 1; i < entries_.size(); ++i)
      if (!(entries_[i - 1].text < entries_[i].text)) return false;
    return true;
  }

 private:
  std::span<const Keyword> entries_;
};

}  // namespace tolvar
