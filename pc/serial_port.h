// The serial port driver: the program's only path to the communication
// line. Received bytes pass through the receive handler into a 2048-byte
// ring (drops, XON/XOFF both ways, XOFF once above 1536); characters go out
// with parity made here; the speed comes from the table of the speed list;
// BREAK; the two ports.
//
// There are no threads: the receive handler runs inside the platform's
// waits, which service the current line while the handler is in place
// (port_setup .. port_restore). Reading side, for the packet layer and the
// terminal:
//
//   port_input()            the oldest character and the count still held
//   held()                  the count held
//   Platform::wait_input(k, d)  returns when line data arrived, a signal was
//                           taken, the deadline d passed (none: no deadline)
//                           or a key that the policy k lets end it is queued
//   line_lost()             the line went away during this command: end it
//
// So a character wait is:
//   for (;;) { if (auto c = port.port_input()) ...; if (port.line_lost()) ...;
//              while (auto k = platform.poll_key(keys)) ...;
//              if (deadline && platform.now() >= *deadline) ...;
//              platform.wait_input(keys, deadline); }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/serial_line.h"
#include "settings/settings.h"

namespace tolvar {

class Platform;

// One entry of the speed list: its keyword, whether a line can be set to
// it, and the line speed it stands for. The first sixteen are the PC's
// table (by its baud index); the speeds after them are those the Linux
// serial drivers name, up to 4000000. 45.5 has no such setting.
struct BaudRate {
  std::string_view text;
  bool settable;
  uint32_t bps;
};
inline constexpr std::array<BaudRate, 31> kBaudRates{{
    {"45.5", false, 45},        {"50", true, 50},           {"75", true, 75},
    {"110", true, 110},         {"134.5", true, 134},       {"150", true, 150},
    {"300", true, 300},         {"600", true, 600},         {"1200", true, 1200},
    {"1800", true, 1800},       {"2000", true, 2000},       {"2400", true, 2400},
    {"4800", true, 4800},       {"9600", true, 9600},       {"19200", true, 19200},
    {"38400", true, 38400},     {"57600", true, 57600},     {"115200", true, 115200},
    {"230400", true, 230400},   {"460800", true, 460800},   {"500000", true, 500000},
    {"576000", true, 576000},   {"921600", true, 921600},   {"1000000", true, 1000000},
    {"1152000", true, 1152000}, {"1500000", true, 1500000}, {"2000000", true, 2000000},
    {"2500000", true, 2500000}, {"3000000", true, 3000000}, {"3500000", true, 3500000},
    {"4000000", true, 4000000},
}};
// The baud index of a speed a line can be set to; nothing when none.
constexpr std::optional<uint16_t> baud_index_of(uint32_t bps) {
  for (size_t i = 0; i < kBaudRates.size(); ++i)
    if (kBaudRates[i].settable && kBaudRates[i].bps == bps) return static_cast<uint16_t>(i);
  return std::nullopt;
}

// What a reader knows of the characters on their way: the transfer's packet
// reader learns from a packet's first characters how many more follow. The
// waits leave the line alone while those arrive at the line's speed, rather
// than waking for each one.
class ArrivalHint {
 public:
  virtual ~ArrivalHint() = default;
  // One received character, as it goes into the ring.
  virtual void take(uint8_t ch) = 0;
  // take() of each in turn: the characters one read put into the ring.
  virtual void take_run(std::span<const uint8_t> chars) {
    for (uint8_t ch : chars) take(ch);
  }
  // What was received is thrown away (port_flush): nothing is on its way.
  virtual void reset() = 0;
  // How many more characters the reader needs before it can go on; 0 or 1
  // when any one will do.
  virtual size_t still_to_come() const = 0;
};

// A character taken from the ring, with the count still held after it.
struct PortChar {
  uint8_t ch;
  uint16_t held;
};

class SerialPort : public LineService {
 public:
  static constexpr size_t kRingSize = 2048;
  static constexpr uint16_t kFlowLimit = 1536;  // XOFF above it, XON below it
  // The bounded waits (host XOFF, transmitter) and the BREAK.
  static constexpr Millis kWaitTime = 250;

  // The lines of COM1 and COM2; the platform keeps them.
  SerialPort(Platform& platform, Settings& settings, SerialLine& com1, SerialLine& com2);
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Puts the receive handler in place, opening the line when it is not
  // open. False when the line cannot be had: the message naming the line
  // and the reason is shown, and the command ends. A network line's open
  // waits in the platform's one wait for its connection: keys and signals
  // are serviced meanwhile, and Ctrl-C (typed, or SIGINT) gives it up.
  bool port_setup();
  void port_restore();
  // For a command that goes on from one partner to the next (the server),
  // once the line was lost and the receive handler taken away: waits for
  // the line to come back (a listening line's next partner, a device
  // plugged in again, a connection that can be made again), trying every
  // kRetryTime, and puts the handler in place again. False when the line
  // does not come back by itself (a pty: host, standard input and output),
  // or Ctrl-C (typed, or SIGINT) gave the wait up.
  static constexpr Millis kRetryTime = 1000;
  bool await_return();
  // CONNECT's way with a device that was unplugged: whether the current
  // line is one that is opened again by its path (a device, not a network
  // line or a pty: host), and, while it is lost, one quiet try to open it
  // again; true when it is back, with the receive handler still in place
  // and the port's speed and flow control on it.
  bool replugs() const;
  bool try_replug();
  // The oldest received character, after port_resume; nothing when none.
  std::optional<PortChar> port_input();
  // The oldest received characters, as many as fit `out` and are held, the
  // way that many port_input calls would take them; how many.
  size_t port_input(std::span<uint8_t> out);
  // The same, ending after the first `stop` among them (a packet's line
  // at once, and nothing of what follows it).
  size_t port_input_until(std::span<uint8_t> out, uint8_t stop);
  void port_resume();
  // Waits out a host XOFF (bounded), adds parity, sends. False when the
  // character was not sent (no room in time, or the line is gone). The
  // line may hold it back with the ones after it until the next wait (or
  // send_held), so that a packet goes out in one piece.
  bool port_output(uint8_t ch);
  // port_output of each character in turn: false at the first one not
  // sent. (The host's XOFF can only arrive in a wait, so the first
  // character's wait for it is the only one.)
  bool port_output(std::span<const uint8_t> chars);
  // Sends what the line holds back of port_output's characters now.
  void send_held();
  void port_flush();
  // False when the line is not there to take it.
  bool port_break();
  // The new index is already in the current port record.
  void set_baud(uint16_t previous_index);
  // RTS/CTS flow control on the current line, now when it is open and
  // whenever it opens; the record keeps it. False when the line refuses it
  // (the message is shown; the record is unchanged).
  bool set_hardware_flow(bool on);
  // Drops DTR for kHangUpTime and raises it again (many boards reset on
  // it), servicing the line meanwhile. A line without modem lines has
  // nothing to drop: said when `say_missing`, else the bell.
  static constexpr Millis kHangUpTime = 500;
  enum class HangUp { kDone, kNoModemLines, kLost };
  HangUp hang_up(bool say_missing);
  // Start-up: the index of the speed the line has, or a warning (none
  // when the line cannot be opened: that has its own message).
  void read_baud();
  // 1 = COM1, 0 = COM2.
  void select_port(uint8_t port);
  uint8_t apply_parity(uint8_t ch) const;
  // The hint the waits take while a reader collects a packet (none: null).
  // The hint stays the caller's; it is set back to null before it goes.
  void set_arrival_hint(ArrivalHint* hint) { hint_ = hint; }
  ArrivalHint* arrival_hint() const { return hint_; }
  // Start-up: BREAK goes to the current port's line (select_port moves it).
  void set_break_signal() { break_line_ = &current_line(); }

  // The receive handler: the bytes one read brought, in order (the span is
  // used as scratch).
  void receive(std::span<uint8_t> bytes);
  void receive(uint8_t byte) { receive(std::span<uint8_t>(&byte, 1)); }

  uint16_t held() const { return count_; }
  // Characters that found the ring full and were dropped.
  uint32_t dropped() const { return dropped_; }
  bool installed() const { return installed_; }
  bool xoff_sent() const { return xoff_sent_; }
  bool host_stopped() const { return host_stopped_; }
  size_t take_position() const { return take_; }
  size_t put_position() const { return put_; }
  // The current line went away since port_setup (its message is shown).
  bool line_lost() const { return lost_; }
  // How often port_setup (or read_baud at start-up) found the line
  // unusable (it could not be opened), how often the wait for a network
  // line's connection was given up, and how often a line went away.
  uint32_t setup_refusals() const { return setup_refusals_; }
  uint32_t setup_give_ups() const { return setup_give_ups_; }
  uint32_t line_losses() const { return losses_; }
  SerialLine& current_line() { return settings_.port == 1 ? com1_ : com2_; }
  // "COM1" or "COM2".
  std::string_view port_name() const { return settings_.port == 1 ? "COM1" : "COM2"; }

  // LineService: what the platform's waits call.
  bool wants_input() const override;
  int wait_handle() const override;
  bool service() override;
  bool wants_room() const override;
  void before_wait() override;
  bool ready() const override;
  int64_t quiet_time() override;

 private:
  enum class Opened { kOpen, kRefused, kGivenUp };
  // Opens the current line if needed; shows the message when it cannot.
  bool ensure_open() { return open_line() == Opened::kOpen; }
  // `quiet`: a line that cannot be opened is not reported.
  Opened open_line(bool quiet = false);
  // Waits for a network line's pending open to finish.
  Opened await_open(SerialLine& line, std::string& reason);
  // The port record's speed and flow control on a line just opened.
  void take_record(SerialLine& line);
  void report(std::string_view reason);
  void lose_line(std::string_view reason);
  // A host XOFF (with flow control on) held for up to the wait time, then
  // one character with its parity.
  bool send(uint8_t ch);
  void wait_while_host_stopped();
  bool write_char(uint8_t ch);
  // XON and XOFF go out at once, ahead of nothing held back.
  void send_flow(uint8_t ch);

  Platform& platform_;
  Settings& settings_;
  SerialLine& com1_;
  SerialLine& com2_;
  SerialLine* break_line_;
  ArrivalHint* hint_ = nullptr;
  // The line brought more than its speed allows: no quiet waits this command.
  bool outpaced_ = false;
  // The speed the line has as a device that keeps it (0: none), as found
  // when the command took the line or SET BAUD changed it.
  uint32_t line_bps_ = 0;
  void note_line_speed();
  // When the waits began to leave the line alone (-1: they do not), until
  // the next read; and what the line had then.
  Millis quiet_since_ = -1;
  size_t quiet_there_ = 0;
  // `got` received since then is more than the line's speed can bring.
  bool outpaced_since_quiet(size_t got) const;

  std::array<uint8_t, kRingSize> ring_{};
  size_t put_ = 0;
  size_t take_ = 0;
  uint16_t count_ = 0;
  uint32_t dropped_ = 0;
  bool xoff_sent_ = false;
  bool host_stopped_ = false;
  bool installed_ = false;
  bool in_handler_ = false;
  bool lost_ = false;
  SerialLine* opening_ = nullptr;  // the line whose open the wait is for
  uint32_t setup_refusals_ = 0;
  uint32_t setup_give_ups_ = 0;
  uint32_t losses_ = 0;
};

// A command's use of the line: port_setup when made, port_restore when it
// goes, on every exit (errors, a lost line, the end of input, exceptions).
// A guard made while the receive handler is already in place (a command
// inside another, as the server runs the sender) leaves it in place.
class PortGuard {
 public:
  explicit PortGuard(SerialPort& port) : port_(port), owner_(!port.installed()) {
    ok_ = port_.port_setup();
    if (!ok_) owner_ = false;
  }
  ~PortGuard() {
    if (owner_) port_.port_restore();
  }
  PortGuard(const PortGuard&) = delete;
  PortGuard& operator=(const PortGuard&) = delete;

  // The line is there and the receive handler in place; when not, the
  // message naming the line and the reason has been shown.
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

 private:
  SerialPort& port_;
  bool owner_;
  bool ok_ = false;
};

}  // namespace tolvar
