// The printer on Linux: a device or file written to directly, or a shell command that the
// characters are piped into ("|lpr").
#pragma once

#include <sys/types.h>

#include <string>

#include "printer_setup/menu.h"

namespace quentaro {

class PrinterPort : public Printer {
 public:
  explicit PrinterPort(std::string target) : target_(std::move(target)) {}
  ~PrinterPort() override;
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;

  bool open() override;
  bool write(std::span<const std::uint8_t> bytes) override;
  bool close() override;

  // What failed first (operation and reason), empty while nothing has.
  const std::string& error() const { return error_; }

 private:
  bool is_command() const { return !target_.empty() && target_.front() == '|'; }
  std::string name() const;
  bool fail(std::string what);

  std::string target_;
  int fd_ = -1;
  pid_t child_ = -1;
  std::string error_;
};

}  // namespace quentaro
