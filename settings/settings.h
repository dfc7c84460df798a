// The settings block: what SET changes and STATUS shows. Every subsystem
// reads it directly; it holds the defaults at start and lives for the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tolvar {

// PARITY values.
enum Parity : uint8_t {
  kParityEven = 0,
  kParityMark = 1,
  kParityNone = 2,
  kParityOdd = 3,
  kParitySpace = 4
};

// One serial port's line settings; both ports start alike.
struct PortRecord {
  static constexpr uint16_t kBaudUnknown = 0x0FFF;

  uint16_t baud_index = kBaudUnknown;  // 0-15 into the speed list
  bool local_echo = false;
  uint8_t parity = kParityNone;
  bool flow_control = true;       // XON/XOFF in force
  bool rts_cts = false;           // RTS/CTS flow control by the line's driver
  bool handshake = false;         // wait for the handshake character after a packet
  uint8_t handshake_char = 0x11;  // XON
  uint16_t flow_chars = 0x1113;   // low byte XOFF, high byte XON; 0 = none

  uint8_t xoff_char() const { return static_cast<uint8_t>(flow_chars & 0xFF); }
  uint8_t xon_char() const { return static_cast<uint8_t>(flow_chars >> 8); }
};

// The protocol parameters of one direction.
struct PacketParams {
  uint8_t start_of_packet = 1;
  uint8_t quote = '#';  // control prefix
  uint8_t packet_length;
  uint8_t timeout;  // seconds
  uint8_t padding = 0;
  uint8_t padchar = 0;
};

// The fast transfer extension, offered in the Send-Init exchange (SET
// TRANSFER-EXTENSION, SET LONG-PACKETS, SET CLEAN-8-BIT).
struct ExtensionSettings {
  bool on = true;                 // off: the described protocol, byte for byte
  uint16_t long_packets = 4096;   // longest long data field offered; 0 = none
  bool clean_8bit = true;         // offered only with parity NONE
};

struct Settings {
  static constexpr const char* kDefaultPrompt = "Tolvar-MS>";
  static constexpr size_t kPromptMax = 29;  // characters of the 30-byte prompt buffer

  std::string prompt = kDefaultPrompt;  // never longer than kPromptMax
  bool take_echo = false;
  bool debug = false;
  uint8_t block_check_type = 1;  // the requested type, 1-3; the protocol keeps the one in use

  bool bell = true;
  uint8_t port = 1;  // 1 = COM1, 0 = COM2
  bool incomplete_discard = true;
  bool warning = true;
  bool heath19 = true;
  uint8_t session_log = 0;  // 0FFh while a session log is open
  bool timer = false;
  bool destination_disk = true;  // false: PRINTER
  bool eof_ctrl_z = false;
  bool remote = false;

  uint8_t end_of_line = 13;          // sent after each packet
  uint8_t receive_end_of_line = 13;  // ends a received packet
  PacketParams send{1, '#', 80, 8, 0, 0};
  PacketParams receive{1, '#', 94, 13, 0, 0};
  uint8_t eighth_bit_prefix = 'Y';  // "Y", "N" or the prefix character
  uint8_t repeat_prefix = '~';      // '~', or 0 for none
  uint8_t escape = 29;              // Control-]
  int default_disk = 3;             // 1 = A

  std::array<PortRecord, 2> ports{};  // COM1, COM2

  // FILE-NAMES: false (CONVERTED) announces each file sent by its 8.3 name
  // or form and stores each received one under the 8.3 conversion; true
  // (LINUX) announces the on-disk name as it is and keeps a received name,
  // made safe.
  bool linux_file_names = false;
  ExtensionSettings extension;

  // The port record that PORT selects.
  PortRecord& current_port() { return ports[port == 1 ? 0 : 1]; }
  const PortRecord& current_port() const { return ports[port == 1 ? 0 : 1]; }
};

}  // namespace tolvar
