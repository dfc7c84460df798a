// Which of the two slaves a program has open, from the open and close
// events that inotify gives for the device files. The relay's own
// descriptors are opened before the watch starts, so only the programs'
// opens and closes are counted.
#pragma once

#include <array>
#include <string>

namespace line_relay {

class ClientWatch {
 public:
  ClientWatch() = default;
  ~ClientWatch();
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

  // False (and no watch: fd() is -1) when inotify cannot be had.
  bool start(const std::string& a, const std::string& b, std::string& reason);
  int fd() const { return fd_; }

  // Reads the waiting events. Returns which sides were closed by their last
  // program just now (bit 0: A, bit 1: B).
  unsigned on_readable();

  bool ever_opened(int side) const { return ever_opened_[side]; }
  int open_count(int side) const { return opens_[side]; }
  // Events were lost (the queue overflowed): the counts are not to be trusted.
  bool lost() const { return lost_; }

 private:
  int fd_ = -1;
  std::array<int, 2> watch_{-1, -1};
  std::array<int, 2> opens_{0, 0};
  std::array<bool, 2> ever_opened_{false, false};
  bool lost_ = false;
};

}  // namespace line_relay
