// The settings block: what SET changes and STATUS shows.
#pragma once

#include <cstdint>
#include <string>

namespace tolvar {

struct Settings {
  static constexpr const char* kDefaultPrompt = "Tolvar-MS>";
  std::string prompt = kDefaultPrompt;
  bool take_echo = false;
  bool debug = false;
  uint8_t block_check_type = 1;
};

}  // namespace tolvar
