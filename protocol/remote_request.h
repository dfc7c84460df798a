// The data of the requests a client sends to a server: the generic command
// (subcommand letter, counted argument, counted password) and the host
// command, built in the 131-byte command buffer; encoding one into a single
// packet's data field; and where a password lies in a generic command as
// it travels, so that the DEBUG lines can mask it both ways.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/packet_channel.h"
#include "protocol/params.h"

namespace tolvar {

// Overwrites the bytes in a way the compiler may not leave out.
void wipe(std::span<uint8_t> bytes);

// The request: what is sent, with the password part marked.
class CommandData {
 public:
  static constexpr size_t kSize = 131;
  // A count travels as one number character.
  static constexpr size_t kMaxCounted = 94;

  CommandData() = default;
  ~CommandData() { wipe(bytes_); }
  CommandData(const CommandData&) = delete;
  CommandData& operator=(const CommandData&) = delete;

  // The generic command: the letter alone when the argument is empty, else
  // the letter, the argument's count and the argument, then (only with an
  // argument and a non-empty password) the password's count and the
  // password. False when it does not fit (a count beyond 94, or the buffer).
  bool set_generic(uint8_t letter, std::span<const uint8_t> argument,
                   std::span<const uint8_t> password = {});
  // The host command: the text exactly, possibly empty.
  bool set_host(std::span<const uint8_t> text);

  std::span<const uint8_t> bytes() const { return {bytes_.data(), length_}; }
  // Bytes [secret_from(), length) are the password's count and the password.
  size_t secret_from() const { return secret_from_; }
  bool has_secret() const { return secret_from_ < length_; }
  void clear() {
    wipe(bytes_);
    length_ = 0;
    secret_from_ = 0;
  }

 private:
  bool append(std::span<const uint8_t> b);

  std::array<uint8_t, kSize> bytes_{};
  size_t length_ = 0;
  size_t secret_from_ = 0;
};

// Encodes the request into the packet's data field within `limit`
// characters, and marks the password's characters as hidden for the DEBUG
// line. False (and the field left empty) when the whole request does not
// fit one data field.
bool encode_request(const CommandData& command, const Prefixes& prefixes, int limit,
                    Packet& packet);

// For a received packet: the characters of its (still encoded) data field
// that carry a generic CWD's password count and password, as [from, to);
// from == to when there are none.
HiddenRange received_password(uint8_t type, std::span<const uint8_t> field,
                              const Prefixes& prefixes);

}  // namespace tolvar
