// The serial lines of the machine, for `tolvar-ms --list` and the bash
// completion of --com1: the stable names in /dev/serial/by-id with the
// device each one stands for, then the USB adapters (ttyUSB, ttyACM) and
// the ttyS ports that have a UART behind them (the kernel makes ttyS
// devices for ports that are not there; their UART type is 0).
#pragma once

#include <string>
#include <vector>

namespace tolvar::linux_pc {

struct FoundLine {
  std::string path;    // what --com1 takes
  std::string target;  // a by-id name: the device it points to; empty otherwise
};

// `dev` and `sys` are the roots ("/dev", "/sys"; a test gives its own).
// By-id names in name order, then devices in natural order (ttyS2 before
// ttyS10).
std::vector<FoundLine> find_serial_lines(const std::string& dev = "/dev",
                                         const std::string& sys = "/sys");

// One line each: "PATH -> TARGET" or "PATH".
std::string serial_lines_text(const std::vector<FoundLine>& lines);

}  // namespace tolvar::linux_pc
