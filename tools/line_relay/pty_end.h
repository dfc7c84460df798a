// One end of the relayed line: a pseudo-terminal whose slave a program opens
// as its serial line, while the relay reads and writes the master.
//
// The relay keeps a descriptor of the slave open itself, so that a slave
// nobody has opened yet, or one whose program closed it to open it again,
// is still a working line: the master never sees a hang-up, and what
// arrives meanwhile waits in the slave's input as it would in a serial port.
#pragma once

#include <cstdint>
#include <string>

namespace line_relay {

class PtyEnd {
 public:
  PtyEnd() = default;
  ~PtyEnd();
  PtyEnd(const PtyEnd&) = delete;
  PtyEnd& operator=(const PtyEnd&) = delete;

  // Makes the pseudo-terminal; false with `reason` when it cannot be made.
  // `baud` is the speed the slave shows, if it has a speed code.
  bool open(uint32_t baud, std::string& reason);

  int master() const { return master_; }
  const std::string& name() const { return name_; }

  // Raw mode on the slave, so the line discipline passes every byte as it
  // is. Set again whenever its program has closed it, since a program may
  // leave its own settings behind.
  bool make_raw();

 private:
  int master_ = -1;
  int slave_ = -1;
  uint32_t baud_ = 0;
  std::string name_;
};

}  // namespace line_relay
