/*
 * Carries a serial line's bytes over one TCP socket, made by calling out or by waiting for a
 * caller. open() is called repeatedly: false with an empty reason means the attempt is still under
 * way, false with a reason means it failed. pending_fd_ holds the socket of an unfinished attempt
 * and fd_ the connected one, which connected() sets once the other has been let go. Written bytes
 * gather in held_ and leave through send_held(). A loss leaves fd_ set, so open() starts a new
 * attempt only after close().
 */
#include "pc/linux/network_line.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace tolvar::linux_pc {

namespace {

constexpr std::string_view kConnectPrefix = "tcp:";
constexpr std::string_view kListenPrefix = "tcp-listen:";

// The digit test refuses the signs and spaces that strtol would accept, and the length limit keeps
// the value small. "00080" passes as 80; "0" and "65536" fail the range.
bool valid_port(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  long v = std::strtol(s.c_str(), nullptr, 10);
  return v >= 1 && v <= 65535;
}

// "HOST:PORT", "[V6ADDRESS]:PORT"; with `host_optional`, "PORT" alone too.
bool split_host_port(std::string_view rest, bool host_optional, NetworkSpec& spec) {
  // The last colon divides host from port, since an IPv6 address has colons of its own: "[::1]:23"
  // gives host "::1" and port "23", while "::1:23" is refused below.
  size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    if (!host_optional) return false;
    spec.port = rest;
    return true;
  }
  std::string_view host = rest.substr(0, colon);
  spec.port = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string_view::npos)
    return false;  // an IPv6 address needs its brackets
  spec.host = host;
  // An empty host before a colon is refused even when the host is optional: "23" is accepted for
  // listening, ":23" is not.
  return !spec.host.empty();
}

void set_no_delay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Keepalive probes let the system notice a partner that vanished without closing, even on an
  // idle line.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

// "ADDRESS:PORT" of a socket's far end ("[ADDRESS]:PORT" for IPv6).
std::string far_end(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  // The numeric flags avoid a reverse name lookup, which could block.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  const std::string h = host;
  return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + serv;
}

}  // namespace

bool is_network_line_name(const std::string& name) {
  return name.starts_with(kConnectPrefix) || name.starts_with(kListenPrefix);
}

NetworkSpec parse_network_name(const std::string& name) {
  NetworkSpec spec;
  bool form_ok;
  if (name.starts_with(kListenPrefix)) {
    spec.listen = true;
    form_ok = split_host_port(std::string_view(name).substr(kListenPrefix.size()), true, spec);
    if (!form_ok) spec.error = "cannot be opened: give tcp-listen:PORT or tcp-listen:ADDRESS:PORT";
  } else {
    // A name without the listening prefix is taken to start with "tcp:" and loses its first four
    // characters unchecked, so is_network_line_name() has to hold beforehand.
    form_ok = split_host_port(std::string_view(name).substr(kConnectPrefix.size()), false, spec);
    if (!form_ok) spec.error = "cannot be opened: give tcp:HOST:PORT";
  }
  if (form_ok && !valid_port(spec.port))
    spec.error = "cannot be opened: \"" + spec.port + "\" is not a port number (1-65535)";
  return spec;
}

// The two vectors run in parallel: an address and its length share an index and must be removed
// together. last_error is what gets reported once no address is left.
struct NetworkLine::Addresses {
  std::vector<sockaddr_storage> left;
  std::vector<socklen_t> lengths;
  int last_error = 0;
};

NetworkLine::NetworkLine(std::string name)
    : name_(std::move(name)), spec_(parse_network_name(name_)) {}

NetworkLine::~NetworkLine() {
  // This can take up to kFlushWait, because close() tries to send the held bytes.
  close();
}

bool NetworkLine::open(std::string& reason) {
  reason.clear();
  if (is_open()) return true;
  if (!spec_.error.empty()) {
    reason = spec_.error;
    return false;
  }
  // The listening socket survives between calls: the first call creates it, and later ones find
  // pending_ set and only try to accept.
  if (spec_.listen) {
    if (pending_ == Pending::kNone && !start_listening(reason)) return false;
    return take_partner(reason);
  }
  if (pending_ == Pending::kNone) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    // The lookup is done once per attempt, and may block while the name is resolved.
    int r = getaddrinfo(spec_.host.c_str(), spec_.port.c_str(), &hints, &found);
    if (r != 0) {
      reason = "cannot be connected: " +
               std::string(r == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(r));
      return false;
    }
    addresses_ = std::make_unique<Addresses>();
    // The results are copied because the attempts may go on over several calls, after the list is
    // freed.
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      sockaddr_storage s{};
      std::memcpy(&s, a->ai_addr, a->ai_addrlen);
      addresses_->left.push_back(s);
      addresses_->lengths.push_back(a->ai_addrlen);
    }
    freeaddrinfo(found);
    if (!connect_next(reason)) return false;
    if (pending_ == Pending::kNone) return true;  // connected at once
  }
  return finish_connect(reason);
}

// True means either connected or in progress, and pending_ tells which. An address leaves the list
// before it is tried, so a failing one is not repeated within the attempt.
bool NetworkLine::connect_next(std::string& reason) {
  while (!addresses_->left.empty()) {
    sockaddr_storage addr = addresses_->left.front();
    socklen_t length = addresses_->lengths.front();
    addresses_->left.erase(addresses_->left.begin());
    addresses_->lengths.erase(addresses_->lengths.begin());
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      addresses_->last_error = errno;
      continue;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0) {
      connected(fd);
      return true;
    }
    if (errno == EINPROGRESS) {
      pending_fd_ = fd;
      pending_ = Pending::kWritable;
      return true;
    }
    addresses_->last_error = errno;
    ::close(fd);
  }
  int err = addresses_->last_error != 0 ? addresses_->last_error : EHOSTUNREACH;
  drop_pending();
  reason = "cannot be connected: " + std::string(std::strerror(err));
  return false;
}

bool NetworkLine::finish_connect(std::string& reason) {
  for (;;) {
    pollfd p{pending_fd_, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) return false;  // still connecting
    // Writable only means that the attempt has ended; SO_ERROR says whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(pending_fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    int fd = pending_fd_;
    pending_fd_ = -1;
    pending_ = Pending::kNone;
    if (err == 0) {
      connected(fd);
      return true;
    }
    ::close(fd);
    addresses_->last_error = err;
    // If the first of two addresses refuses and the second is in progress, the loop polls the
    // second at once and returns false with no reason, leaving its socket in pending_fd_.
    if (!connect_next(reason)) return false;
    if (pending_ == Pending::kNone) return true;
  }
}

bool NetworkLine::start_listening(std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  // No address: the loopback interface only, so that nobody else on the
  // network can reach the line unless the user gives an address for it.
  const char* host = spec_.host.empty() ? "127.0.0.1" : spec_.host.c_str();
  // Every address, IPv4 ones too, for "[::]".
  const bool dual = spec_.host == "::";
  addrinfo* found = nullptr;
  int r = getaddrinfo(host, spec_.port.c_str(), &hints, &found);
  if (r != 0) {
    reason =
        "cannot listen: " + std::string(r == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(r));
    return false;
  }
  int err = 0;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      err = errno;
      continue;
    }
    int on = 1, off = 0;
    // Allows binding the port again while connections from an earlier session linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (a->ai_family == AF_INET6 && dual)
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
      freeaddrinfo(found);
      pending_fd_ = fd;
      pending_ = Pending::kReadable;
      return true;
    }
    err = errno;
    ::close(fd);
  }
  freeaddrinfo(found);
  reason = "cannot listen: " + std::string(std::strerror(err != 0 ? err : EADDRNOTAVAIL));
  return false;
}

bool NetworkLine::take_partner(std::string& reason) {
  for (;;) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    int fd = accept4(pending_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      drop_pending();  // one partner: no one else is let in
      connected(fd);
      return true;
    }
    if (errno == EINTR) continue;
    // Nobody yet, or a partner that went before being taken: wait on.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return false;
    reason = "cannot take a connection: " + std::string(std::strerror(errno));
    drop_pending();
    return false;
  }
}

void NetworkLine::connected(int fd) {
  set_no_delay(fd);
  fd_ = fd;
  partner_ = far_end(fd);
  // This frees the list connect_next() and finish_connect() work on, so they must return without
  // touching it again.
  addresses_.reset();
}

void NetworkLine::drop_pending() {
  if (pending_fd_ >= 0) ::close(pending_fd_);
  pending_fd_ = -1;
  pending_ = Pending::kNone;
}

void NetworkLine::close() {
  drop_pending();
  addresses_.reset();
  std::string reason;
  // Flushing has to come before fd_ is closed. Clearing held_size_ afterwards keeps old bytes from
  // reaching the next partner.
  flush(reason);
  held_size_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SerialLine::Io NetworkLine::lost(int err, std::string& reason) {
  reason = err == 0 ? "was lost: the other end closed the connection"
                    : "was lost: " + std::string(std::strerror(err));
  return Io::kLost;
}

SerialLine::Io NetworkLine::write(uint8_t byte, Millis wait, std::string& reason) {
  if (fd_ < 0) {
    reason = "is not open";
    return Io::kLost;
  }
  // The 4097th byte first sends the 4096 held ones. If that fails, the new byte is not stored and
  // the caller gets the result.
  if (held_size_ == kHeldMax) {
    Io io = send_held(wait, reason);
    if (io != Io::kOk) return io;
  }
  held_[held_size_++] = byte;
  return Io::kOk;
}

SerialLine::Io NetworkLine::write_run(std::span<const uint8_t> bytes, Millis wait,
                                      std::string& reason) {
  if (fd_ < 0) {
    reason = "is not open";
    return Io::kLost;
  }
  return hold_run(held_, held_size_, bytes, [&] { return send_held(wait, reason); });
}

SerialLine::Io NetworkLine::flush(std::string& reason) {
  if (fd_ < 0 || held_size_ == 0) return Io::kOk;
  return send_held(kFlushWait, reason);
}

// Waits for room at most once per call, so a slow partner cannot stretch the delay. With 100 bytes
// held, 60 sent, a wait, 30 more sent and no room again, the result is kNotReady and the last 10
// are discarded.
SerialLine::Io NetworkLine::send_held(Millis wait, std::string& reason) {
  size_t done = 0;
  bool waited = false;
  Io io = Io::kOk;
  while (done < held_size_) {
    // MSG_NOSIGNAL turns a closed connection into an EPIPE error instead of a SIGPIPE, whose
    // default action ends the program.
    ssize_t n = send(fd_, held_.data() + done, held_size_ - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The transmitter's bounded wait: one poll for room.
      pollfd p{fd_, POLLOUT, 0};
      if (!waited && poll(&p, 1, wait > INT_MAX ? INT_MAX : static_cast<int>(wait)) > 0) {
        waited = true;
        continue;
      }
      io = Io::kNotReady;
      break;
    }
    held_size_ = 0;
    return lost(n < 0 ? errno : 0, reason);
  }
  // What found no room in time is dropped, as on a line that could not take it.
  held_size_ = 0;
  return io;
}

// kOk with got at 0 means nothing has arrived yet, not the end; a closed connection shows as
// recv() returning 0 and becomes kLost.
SerialLine::Io NetworkLine::read(std::span<uint8_t> buf, size_t& got, std::string& reason) {
  got = 0;
  if (fd_ < 0) {
    reason = "is not open";
    return Io::kLost;
  }
  while (got < buf.size()) {
    ssize_t n = recv(fd_, buf.data() + got, buf.size() - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::kOk;
    // What came before the end is kept; the loss shows at the next read.
    if (got > 0) return Io::kOk;
    return lost(n < 0 ? errno : 0, reason);
  }
  return Io::kOk;
}

}  // namespace tolvar::linux_pc
