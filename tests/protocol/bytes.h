// Byte strings for the protocol tests: packets and fields written as text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvar::test {

inline std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

inline std::string text(std::span<const uint8_t> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace tolvar::test
