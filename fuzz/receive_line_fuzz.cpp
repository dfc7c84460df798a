// Fuzzes RECEIVE through the whole program: the line's far end sends a
// file, FUZZ.DAT, as packets of its own making, with faults the input
// chooses (a byte dropped, doubled or with a bit changed, at most three),
// or (mode bit 3) the input's bytes as they are. With mode bit 4 the far
// end offers the transfer extension's long packets in its Send-Init and
// sends the data in long D packets.
//
// Input: mode (bits 0-1 the block-check type, 0 taken as 3; bit 2
// INCOMPLETE KEEP; bit 3 raw; bit 4 long packets), two bytes of content length, the content,
// then the faults, three bytes each: position (two bytes) and what.
//
// After the run: nothing outside drive C:, nothing but regular files in it,
// no descriptor left open, and with type-3 checks and INCOMPLETE DISCARD a
// FUZZ.DAT that is there (the transfer completed) is the content sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/line_fuzz.h"
#include "protocol/extension_params.h"
#include "protocol/long_packet.h"

using namespace tolvar::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const fs::path& root = fuzz_root("receive");
  const fs::path drive = fresh_drive(root);
  const int fds = open_descriptors();

  const uint8_t mode = data[0];
  const int check = (mode & 3) == 0 ? 3 : mode & 3;
  const bool keep = mode & 4;
  const bool raw = mode & 8;
  const bool long_packets = mode & 16;
  size_t pos = 1;
  std::string content;
  std::string stream;
  if (raw) {
    stream.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    const size_t length = std::min<size_t>((size_t{data[1]} << 8 | data[2]) % 4096, size - 3);
    content.assign(reinterpret_cast<const char*>(data + 3), length);
    pos = 3 + length;
    std::string init = init_fields(check);
    if (long_packets) {
      auto block = tolvar::extension_fields({tolvar::extension::kLongPackets, 1, 1000, 0x11, 0x13});
      init.append(block.begin(), block.end());
    }
    stream = packet('S', 0, init, 1);
    const size_t after_init = stream.size();
    stream += packet('F', 1, "FUZZ.DAT", check);
    int seq = 2;
    std::string field;
    auto data_packet = [&](const std::string& f) {
      if (!long_packets) return packet('D', seq++, f, check);
      std::string out(f.size() + tolvar::long_packet::kOverhead, '\0');
      size_t n = tolvar::build_long_packet(
          {}, seq++, 'D', std::span(reinterpret_cast<const uint8_t*>(f.data()), f.size()),
          std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
      out.resize(n);
      return out;
    };
    const size_t field_max = long_packets ? 995 : 60;
    for (unsigned char b : content) {
      std::string e = encoded(b);
      if (field.size() + e.size() > field_max) {
        stream += data_packet(field);
        field.clear();
      }
      field += e;
    }
    if (!field.empty()) stream += data_packet(field);
    stream += packet('Z', seq++, "", check);
    stream += packet('B', seq++, "", check);
    // The faults, never in the Send-Init (whose check is always type 1).
    for (int n = 0; n < 3 && pos + 3 <= size; ++n, pos += 3) {
      const size_t at = after_init + (size_t{data[pos]} << 8 | data[pos + 1]) %
                                         std::max<size_t>(1, stream.size() - after_init);
      if (at >= stream.size()) continue;
      const uint8_t what = data[pos + 2];
      if (what % 3 == 0)
        stream.erase(at, 1);
      else if (what % 3 == 1)
        stream.insert(at, 1, stream[at]);
      else
        stream[at] = static_cast<char>(stream[at] ^ (1 << (what >> 5)));
    }
  }

  // One packet (up to its CR) each time the program waits.
  size_t next = 0;
  auto answer = [&]() -> std::optional<std::string> {
    if (next >= stream.size()) return std::nullopt;
    size_t end = stream.find('\r', next);
    end = end == std::string::npos ? stream.size() : end + 1;
    std::string chunk = stream.substr(next, end - next);
    next = end;
    return chunk;
  };
  {
    LinePlatform platform(drive, answer);
    run_commands(platform, "set block-check-type " + std::to_string(check) + "\rset incomplete " +
                               (keep ? "keep" : "discard") + "\rset timer on\rreceive\r");
  }

  check_after_run(root, fds);
  if (!raw && check == 3 && !keep && fs::exists(drive / "FUZZ.DAT") &&
      file_content(drive / "FUZZ.DAT") != content)
    std::abort();
  return 0;
}
