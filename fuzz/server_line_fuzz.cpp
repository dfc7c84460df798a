// Fuzzes SERVER through the whole program: the line's far end is a client
// whose requests and answers the input chooses (init-info, GET of a name,
// a SEND of its own, generic commands, ACKs and NAKs of what the server
// sent, bytes as they are), all with type-1 checks.
//
// Input: one byte per step (its low 3 bits say which); the steps that
// carry text take a count and that many bytes after it.
//
// After the run (SIGINT ends server mode once the input is used up): the
// drive's own files are as they were (WARNING ON keeps a received file of
// the same name beside them), nothing is made outside drive C: and nothing
// but regular files in it, and no descriptor is left open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "fuzz/line_fuzz.h"

using namespace tolvar::fuzzing;

namespace {

const std::map<std::string, std::string>& originals() {
  static const std::map<std::string, std::string> files = {
      {"A.TXT", "first line\r\nsecond line\r\n"},
      {"B.BIN", std::string("\x00\x01\x7f\x80\xff#&~", 9)},
      {"README", "no extension"},
  };
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = fuzz_root("server");
  const fs::path drive = fresh_drive(root);
  for (const auto& [name, content] : originals())
    std::ofstream(drive / name, std::ios::binary) << content;
  const int fds = open_descriptors();

  size_t pos = 0;
  int seq = 0;
  LinePlatform* platform_ptr = nullptr;
  auto text = [&] {
    size_t n = pos < size ? data[pos++] % 80 : 0;
    n = std::min(n, size - pos);
    std::string field;
    for (size_t i = 0; i < n; ++i) field += encoded(data[pos + i]);
    pos += n;
    return field;
  };
  auto answer = [&]() -> std::optional<std::string> {
    if (pos >= size) return std::nullopt;
    const uint8_t op = data[pos++] & 7;
    const std::string& sent = platform_ptr->line().sent();
    const int last = last_sequence(sent).value_or(0);
    const size_t soh = sent.rfind('\x01');
    const char last_type = soh != std::string::npos && soh + 3 < sent.size() ? sent[soh + 3] : 0;
    switch (op) {
      case 0:  // the answer a client gives to what the server sent
        return packet('Y', last, last_type == 'S' ? init_fields(1) : "", 1);
      case 1:
        return packet('N', last, "", 1);
      case 2:
        seq = 0;
        return packet('I', seq, init_fields(1), 1);
      case 3:
        seq = 0;
        return packet('R', seq, text(), 1);
      case 4:
        seq = 0;
        return packet('S', seq, init_fields(1), 1);
      case 5: {  // the next packet of a SEND of our own: F, D, Z or B
        static const char kinds[] = {'F', 'D', 'D', 'Z', 'B'};
        const char kind = kinds[pos < size ? data[pos++] % 5 : 0];
        return packet(kind, ++seq, kind == 'F' || kind == 'D' ? text() : "", 1);
      }
      case 6:
        seq = 0;
        return packet('G', seq, text(), 1);
      default: {
        size_t n = pos < size ? data[pos++] % 96 : 0;
        n = std::min(n, size - pos);
        std::string bytes(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return bytes;
      }
    }
  };
  {
    LinePlatform platform(drive, answer);
    platform_ptr = &platform;
    run_commands(platform, "set warning on\rset timer on\rserver\r");
  }

  check_after_run(root, fds, originals());
  return 0;
}
