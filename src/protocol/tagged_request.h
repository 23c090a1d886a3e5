// Write requests that carry an ASCII tag after the command code, built in
// place on the stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "protocol/frames.h"

namespace solvic::protocol {

// A tagged write request: 0x10, the length byte, the command code, the tag
// (without terminator), then the bytes of the request. The length byte counts
// every byte after the command code, so the frame written is always the
// length byte plus 3 bytes long.
//
// `Capacity` is the longest frame of the request. Callers check their
// lengths before they build, so nothing should ever reach past it; should a
// caller get that wrong, the bytes beyond are dropped instead of being
// written past the end of the frame.
template <std::size_t Capacity>
class TaggedRequest {
  // Request kind, length byte and command code.
  static constexpr std::size_t kHeaderSize = 3;
  static_assert(Capacity > kHeaderSize && Capacity - kHeaderSize <= 0xFF,
                "the length byte must be able to count the frame");

 public:
  TaggedRequest(std::uint8_t commandCode, std::string_view tag) noexcept {
    frame_[0] = kWriteRequest;
    frame_[2] = commandCode;
    put(tag.data(), tag.size());
  }

  void put(std::uint8_t byte) noexcept { put(&byte, 1); }

  // The low 16 bits of `value`, most significant byte first; a negative value
  // goes in two's complement.
  void putWord(int value) noexcept {
    const auto bits = static_cast<std::uint32_t>(value);
    put(static_cast<std::uint8_t>(bits >> 8));
    put(static_cast<std::uint8_t>(bits));
  }

  void put(const void* bytes, std::size_t count) noexcept {
    const std::size_t room = Capacity - size_;
    const std::size_t taken = count < room ? count : room;
    if (taken == 0) return;
    std::memcpy(frame_.data() + size_, bytes, taken);
    size_ += taken;
    frame_[1] = static_cast<std::uint8_t>(size_ - kHeaderSize);
  }

  void putZeros(std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) put(std::uint8_t{0});
  }

  const std::uint8_t* data() const noexcept { return frame_.data(); }
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(size_); }

 private:
  std::array<std::uint8_t, Capacity> frame_{};
  std::size_t size_ = kHeaderSize;
};

}  // namespace solvic::protocol
