// The fuzz input, read front to back by the exports' arguments and by the
// bridge's answers alike. Once it is used up every read gives 0, and 0 is
// always the plain, successful choice (a unit that is attached and answers
// every request properly), so a short input still gets past discovery.
#pragma once

#include <cstddef>
#include <cstdint>

namespace solvic::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t word() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{byte()} << shift;
    return value;
  }
  bool flag() { return (byte() & 1) != 0; }
  bool empty() const { return at_ >= size_; }
  void fill(void* out, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = byte();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The input of the run under way; set by the entry point.
Input& input();

}  // namespace solvic::fuzz
