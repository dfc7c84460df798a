// The bytes waiting to leave in one direction, oldest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace line_relay {

class ByteQueue {
 public:
  size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }
  std::span<const uint8_t> front() const { return {bytes_.data() + head_, size()}; }

  void push(uint8_t byte) { bytes_.push_back(byte); }
  void append(std::span<const uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
  }

  // Takes the first n bytes away.
  void consume(size_t n) {
    head_ += n < size() ? n : size();
    if (head_ == bytes_.size()) {
      bytes_.clear();
      head_ = 0;
    } else if (head_ >= 4096 && head_ * 2 >= bytes_.size()) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t head_ = 0;
};

}  // namespace line_relay
