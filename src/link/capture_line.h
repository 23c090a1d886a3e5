// One line of a capture, built in a fixed buffer: a JSON object whose keys
// are plain words and whose values are unsigned or signed integers, hex byte
// strings and short texts. Nothing is allocated; a line that would not fit
// is marked as overflowed and must not be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace solvic::link {

// Room for the longest line the recorder writes: a device string of 260
// bytes in hex, or a frame of up to kCaptureMaxFrame bytes, with its fields.
inline constexpr std::size_t kCaptureMaxFrame = 1024;
inline constexpr std::size_t kCaptureLineCapacity = 2 * kCaptureMaxFrame + 512;

class CaptureLine {
 public:
  CaptureLine() noexcept { buffer_[0] = '{'; }

  CaptureLine& number(std::string_view key, std::uint64_t value) noexcept;
  CaptureLine& signedNumber(std::string_view key, std::int64_t value) noexcept;
  CaptureLine& hex(std::string_view key, const std::uint8_t* bytes, std::size_t length) noexcept;
  // A text of printable ASCII: any other byte is written as "?", and quotes
  // and backslashes are dropped, so the line stays valid whatever it holds.
  CaptureLine& text(std::string_view key, std::string_view value) noexcept;
  // An array of objects: beginArray, then for each beginObject, its
  // fields and endObject, then endArray.
  CaptureLine& beginArray(std::string_view key) noexcept;
  CaptureLine& beginObject() noexcept;
  CaptureLine& endObject() noexcept;
  CaptureLine& endArray() noexcept;

  // Closes the object and ends the line; the bytes to write.
  std::string_view finish() noexcept;
  bool overflowed() const noexcept { return overflowed_; }

 private:
  void put(std::string_view bytes) noexcept;
  void put(char c) noexcept;
  void key(std::string_view name) noexcept;
  void digitsOf(std::uint64_t value) noexcept;

  char buffer_[kCaptureLineCapacity];
  std::size_t length_ = 1;
  bool first_ = true;
  bool overflowed_ = false;
};

}  // namespace solvic::link
