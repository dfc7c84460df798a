// Drives both windows of the fast transfer through a lossy line. The first
// bytes choose the window, the first number and how many packets go; the
// rest decides, packet by packet, what the line does: lose it, change one
// character, send it twice, or carry it (a line keeps the order of what it
// carries). Packets travel as long packets and are parsed on arrival; the
// answers are lost now and then. When the decisions run out the line is
// clean. Every packet must be handed over once, in order, as it was sent,
// and the transfer must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "protocol/long_packet.h"
#include "protocol/window.h"

namespace {

struct Decisions {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // 0 once used up: a clean line from then on.
  uint8_t next() { return at < size ? data[at++] : 0; }
};

std::string payload(int k) {
  return std::to_string(k * 7919 % 100000) + "#" + std::to_string(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int window = data[0] % tolvar::extension::kMaxWindow + 1;
  const int first = data[1] % 64;
  const int total = ((data[2] << 8) | data[3]) % 400;
  Decisions line{data + 4, size - 4};
  constexpr size_t kMaxData = 16;

  tolvar::SendWindow sender(window, first);
  tolvar::ReceiveWindow receiver(window, first, kMaxData);
  std::vector<int> index_of(64, -1);
  std::deque<std::vector<uint8_t>> forward;
  struct Answer {
    bool ack;
    int seq;
  };
  std::deque<Answer> back;
  std::deque<int> resends;
  int sent_new = 0;
  int delivered = 0;

  auto transmit = [&](int seq) {
    const std::string body = payload(index_of[static_cast<size_t>(seq)]);
    std::vector<uint8_t> p(body.size() + tolvar::long_packet::kOverhead);
    tolvar::build_long_packet({}, seq, 'D',
                              {reinterpret_cast<const uint8_t*>(body.data()), body.size()}, p);
    const uint8_t d = line.next();
    switch (d % 8) {
      case 1:
        return;  // lost
      case 2:
        p[line.next() % p.size()] = line.next();
        break;
      case 3:
        forward.push_back(p);
        break;
      default:
        break;
    }
    forward.push_back(std::move(p));
  };
  auto answer = [&](bool ack, int seq) {
    if (line.next() % 5 != 1) back.push_back({ack, seq});
  };

  for (long step = 0; sent_new < total || !sender.empty(); ++step) {
    if (step > 1000000) std::abort();  // no end
    if (sender.span() > sender.size()) std::abort();
    bool busy = false;
    if (!resends.empty()) {
      const int seq = resends.front();
      resends.pop_front();
      if (sender.outstanding(seq)) transmit(seq);
      busy = true;
    } else if (sent_new < total && sender.can_send()) {
      const int seq = sender.take_next();
      index_of[static_cast<size_t>(seq)] = sent_new++;
      transmit(seq);
      busy = true;
    }
    if (!forward.empty()) {
      std::vector<uint8_t> p = std::move(forward.front());
      forward.pop_front();
      tolvar::LongParsed r = tolvar::parse_long_packet(p, 1, 13, kMaxData);
      tolvar::ReceiveWindow::Refusals refuse;
      if (r.status == tolvar::LongParsed::Status::kOk) {
        tolvar::ReceiveWindow::Answer a = receiver.arrived(r.seq, r.type, r.data);
        if (a.acknowledge) answer(true, r.seq);
        refuse = a.refuse;
      } else if (r.header_sound()) {
        refuse = receiver.damaged(r.seq);
      }
      for (uint8_t n : refuse.list()) answer(false, n);
      while (auto got = receiver.next_in_order()) {
        const std::string want = payload(delivered++);
        if (got->type != 'D' || got->data.size() != want.size() ||
            !std::equal(want.begin(), want.end(), got->data.begin()))
          std::abort();
      }
      busy = true;
    }
    if (!back.empty()) {
      const Answer a = back.front();
      back.pop_front();
      if (a.ack) {
        sender.acknowledge(a.seq);
      } else if (auto again = sender.refused(a.seq)) {
        resends.push_back(*again);
      }
      busy = true;
    }
    if (!busy) {
      // The line is quiet: both ends time out.
      if (auto again = sender.timed_out()) transmit(*again);
      if (auto missing = receiver.timed_out()) answer(false, *missing);
    }
  }
  if (delivered != total) std::abort();
  return 0;
}
