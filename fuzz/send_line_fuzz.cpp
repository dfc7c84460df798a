// Fuzzes SEND through the whole program: the line's far end answers each
// packet the program sends as the input says (an ACK, a NAK, an ACK that
// stops the file or the batch, an error packet, a damaged ACK, silence, or
// bytes as they are).
//
// Input: mode (bits 0-1 the block-check type, 0 taken as 3), two bytes of
// content length, the content of the file sent, then one byte per answer
// (its low 3 bits say which; 5 takes a count and that many bytes after it).
//
// After the run: the file sent is as it was, nothing is made outside drive
// C:, no descriptor is left open, and when the far end acknowledged the
// end of the file after plain ACKs only, the data packets it acknowledged
// carried the file's content exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/line_fuzz.h"

using namespace tolvar::fuzzing;

namespace {

// The last packet the program wrote: type, sequence and data field.
struct Sent {
  char type = 0;
  int seq = 0;
  std::string data;
};

std::optional<Sent> last_packet(const std::string& sent, int check) {
  const size_t soh = sent.rfind('\x01');
  if (soh == std::string::npos || soh + 4 > sent.size()) return std::nullopt;
  Sent p;
  const int len = static_cast<unsigned char>(sent[soh + 1]) - 32;
  p.seq = (static_cast<unsigned char>(sent[soh + 2]) - 32) & 63;
  p.type = sent[soh + 3];
  const int check_len = p.type == 'S' ? 1 : check;
  const int data_len = len - 2 - check_len;
  if (data_len < 0 || soh + 4 + static_cast<size_t>(data_len) > sent.size()) return p;
  p.data = sent.substr(soh + 4, static_cast<size_t>(data_len));
  return p;
}

// The far end's decoding of a data field: '#' prefixes only.
std::string decoded(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(field[i]);
    if (c == '#' && i + 1 < field.size()) {
      uint8_t n = static_cast<uint8_t>(field[++i]);
      const uint8_t low = n & 0x7F;
      out += static_cast<char>((low >= 0x3F && low <= 0x5F) || low == 0x3F ? n ^ 0x40 : n);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const fs::path& root = fuzz_root("send");
  const fs::path drive = fresh_drive(root);

  const int check = (data[0] & 3) == 0 ? 3 : data[0] & 3;
  const size_t length = std::min<size_t>((size_t{data[1]} << 8 | data[2]) % 4096, size - 3);
  const std::string content(reinterpret_cast<const char*>(data + 3), length);
  std::ofstream(drive / "FUZZ.DAT", std::ios::binary) << content;
  const int fds = open_descriptors();
  size_t pos = 3 + length;

  bool plain_acks = true;
  bool end_acked = false;
  std::string carried;
  int last_data_seq = -1;
  LinePlatform* platform_ptr = nullptr;
  auto answer = [&]() -> std::optional<std::string> {
    if (pos >= size) return std::nullopt;
    const uint8_t op = data[pos++] & 7;
    const std::optional<Sent> p = last_packet(platform_ptr->line().sent(), check);
    const int seq = p ? p->seq : 0;
    const int type = p && p->type == 'S' ? 1 : check;
    // What an ACK of the packet (or a NAK of the next one) tells the far end.
    auto taken = [&] {
      if (p && p->type == 'D' && seq != last_data_seq) {
        carried += decoded(p->data);
        last_data_seq = seq;
      }
      if (p && p->type == 'Z' && plain_acks) end_acked = true;
    };
    switch (op) {
      case 0:
      case 6:
        if (p && p->type == 'S') return packet('Y', seq, init_fields(check), 1);
        taken();
        return packet('Y', seq, "", type);
      case 1:
        return packet('N', seq, "", type);
      case 2:
        // A NAK of the next packet stands for the ACK of this one, except
        // of the Send-Init, whose answer must carry the far end's fields.
        if (p && p->type != 'S') taken();
        return packet('N', seq + 1, "", type);
      case 3:
        plain_acks = false;
        return packet('Y', seq, (pos < size && (data[pos++] & 1)) ? "Z" : "X", type);
      case 4:
        plain_acks = false;
        return packet('E', seq, "far end gives up", type);
      case 5: {
        plain_acks = false;
        size_t n = pos < size ? data[pos++] % 96 : 0;
        n = std::min(n, size - pos);
        std::string bytes(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return bytes;
      }
      default: {  // an ACK with its check damaged
        std::string a = packet('Y', seq, "", type);
        a[a.size() - 2] ^= 1;
        return a;
      }
    }
  };
  {
    LinePlatform platform(drive, answer);
    platform_ptr = &platform;
    run_commands(platform, "set block-check-type " + std::to_string(check) +
                               "\rset timer on\rsend fuzz.dat\r");
  }

  check_after_run(root, fds, {{"FUZZ.DAT", content}});
  if (end_acked && carried != content) std::abort();
  return 0;
}
