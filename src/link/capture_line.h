// One line of a capture, built in a fixed buffer: a JSON object whose keys
// are plain words and whose values are unsigned or signed integers, hex byte
// strings and short texts. Nothing is allocated; a line that would not fit
// is marked as overflowed and must not be written. An operation's line has
// the room of CaptureLine; the first line, which lists the attached devices,
// the room of CaptureHeaderLine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace solvic::link {

// Room for the longest line the recorder writes: a device string of 260
// bytes in hex, or a frame of up to kCaptureMaxFrame bytes, with its fields.
inline constexpr std::size_t kCaptureMaxFrame = 1024;
inline constexpr std::size_t kCaptureLineCapacity = 2 * kCaptureMaxFrame + 512;
// Room for 16 devices with three strings of 259 bytes each, and the rest of
// the first line; no more than a reader takes.
inline constexpr std::size_t kCaptureHeaderCapacity = 16 * 1024;

class CaptureLineBuilder {
 public:
  CaptureLineBuilder(char* buffer, std::size_t capacity) noexcept
      : buffer_(buffer), capacity_(capacity) {
    buffer_[0] = '{';
  }
  CaptureLineBuilder(const CaptureLineBuilder&) = delete;
  CaptureLineBuilder& operator=(const CaptureLineBuilder&) = delete;

  CaptureLineBuilder& number(std::string_view key, std::uint64_t value) noexcept;
  CaptureLineBuilder& signedNumber(std::string_view key, std::int64_t value) noexcept;
  CaptureLineBuilder& hex(std::string_view key, const std::uint8_t* bytes,
                          std::size_t length) noexcept;
  // A text of printable ASCII: any other byte is written as "?", and quotes
  // and backslashes are dropped, so the line stays valid whatever it holds.
  CaptureLineBuilder& text(std::string_view key, std::string_view value) noexcept;
  // A text written whole, in JSON's escapes: quotes, backslashes and
  // control characters escaped, any byte beyond ASCII written as "?".
  CaptureLineBuilder& escapedText(std::string_view key, std::string_view value) noexcept;
  // An array of objects or of texts: beginArray, then for each beginObject,
  // its fields and endObject (or escapedItem), then endArray.
  CaptureLineBuilder& beginArray(std::string_view key) noexcept;
  CaptureLineBuilder& beginObject() noexcept;
  CaptureLineBuilder& endObject() noexcept;
  CaptureLineBuilder& endArray() noexcept;
  CaptureLineBuilder& escapedItem(std::string_view value) noexcept;

  // Where the line stands, to go back to when what came after it does not
  // fit: a list cut short instead of a line lost.
  struct Mark {
    std::size_t length;
    bool first;
  };
  Mark mark() const noexcept { return {length_, first_}; }
  void rollBack(Mark to) noexcept {
    length_ = to.length;
    first_ = to.first;
    overflowed_ = false;
  }
  std::size_t size() const noexcept { return length_; }

  // Closes the object and ends the line; the bytes to write.
  std::string_view finish() noexcept;
  bool overflowed() const noexcept { return overflowed_; }

 private:
  void put(std::string_view bytes) noexcept;
  void put(char c) noexcept;
  void key(std::string_view name) noexcept;
  void digitsOf(std::uint64_t value) noexcept;
  void escaped(std::string_view value) noexcept;

  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 1;
  bool first_ = true;
  bool overflowed_ = false;
};

template <std::size_t Capacity>
struct CaptureLineStorage {
  char bytes[Capacity];
};

template <std::size_t Capacity>
class SizedCaptureLine : private CaptureLineStorage<Capacity>, public CaptureLineBuilder {
 public:
  SizedCaptureLine() noexcept : CaptureLineBuilder(this->bytes, Capacity) {}
};

using CaptureLine = SizedCaptureLine<kCaptureLineCapacity>;
using CaptureHeaderLine = SizedCaptureLine<kCaptureHeaderCapacity>;

}  // namespace solvic::link
