/*
 * Builds one line of JSON in a fixed buffer, without allocating. The chained members write a key
 * and a value through put(), which checks the remaining room and sets a lasting overflow flag
 * instead of failing the call. They share first_, which tells whether the next key or element
 * needs a comma before it. finish() comes last and closes the outermost object.
 */
#include "link/capture_line.h"

namespace solvic::link {

// A piece goes in whole or not at all. The subtraction cannot wrap, because both overloads keep
// length_ within capacity_. After a refusal a shorter piece may still fit, so once the flag is set
// the buffer may have gaps.
void CaptureLineBuilder::put(std::string_view bytes) noexcept {
  if (bytes.size() > capacity_ - length_) {
    overflowed_ = true;
    return;
  }
  for (char c : bytes) buffer_[length_++] = c;
}

void CaptureLineBuilder::put(char c) noexcept {
  if (length_ >= capacity_) {
    overflowed_ = true;
    return;
  }
  buffer_[length_++] = c;
}

void CaptureLineBuilder::key(std::string_view name) noexcept {
  if (!first_) put(',');
  first_ = false;
  put('"');
  put(name);
  put("\":");
}

void CaptureLineBuilder::digitsOf(std::uint64_t value) noexcept {
  // Twenty digits hold the largest 64-bit value. They are produced lowest first and put in
  // reverse: 407 is stored as 7, 0, 4. The do loop makes zero come out as one digit.
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) put(digits[--count]);
}

CaptureLineBuilder& CaptureLineBuilder::number(std::string_view name,
                                               std::uint64_t value) noexcept {
  key(name);
  digitsOf(value);
  return *this;
}

CaptureLineBuilder& CaptureLineBuilder::signedNumber(std::string_view name,
                                                     std::int64_t value) noexcept {
  if (value >= 0) return number(name, static_cast<std::uint64_t>(value));
  key(name);
  put('-');
  // The magnitude of the most negative value still fits an unsigned word.
  digitsOf(~static_cast<std::uint64_t>(value) + 1);
  return *this;
}

CaptureLineBuilder& CaptureLineBuilder::hex(std::string_view name, const std::uint8_t* bytes,
                                            std::size_t length) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  key(name);
  put('"');
  // The high half comes first, so 0xA7 becomes a7.
  for (std::size_t i = 0; i < length; ++i) {
    put(kDigits[bytes[i] >> 4]);
    put(kDigits[bytes[i] & 0x0F]);
  }
  put('"');
  return *this;
}

CaptureLineBuilder& CaptureLineBuilder::text(std::string_view name,
                                             std::string_view value) noexcept {
  key(name);
  put('"');
  for (char c : value) {
    // Dropping these two means nothing needs escaping, at the cost of the exact text;
    // escapedText() keeps them.
    if (c == '"' || c == '\\') continue;
    put(c >= 0x20 && c < 0x7F ? c : '?');
  }
  put('"');
  return *this;
}

void CaptureLineBuilder::escaped(std::string_view value) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  put('"');
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      put('\\');
      put(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      put("\\u00");
      put(kDigits[byte >> 4]);
      put(kDigits[byte & 0x0F]);
    } else {
      put(byte < 0x80 ? c : '?');
    }
  }
  put('"');
}

CaptureLineBuilder& CaptureLineBuilder::escapedText(std::string_view name,
                                                    std::string_view value) noexcept {
  key(name);
  escaped(value);
  return *this;
}

CaptureLineBuilder& CaptureLineBuilder::escapedItem(std::string_view value) noexcept {
  if (!first_) put(',');
  first_ = false;
  escaped(value);
  return *this;
}

CaptureLineBuilder& CaptureLineBuilder::beginArray(std::string_view name) noexcept {
  key(name);
  put('[');
  // The first element must follow the bracket without a comma. Closing sets the flag to false,
  // since the finished array or object, even an empty one, is itself an element that the next must
  // be separated from; hence no nesting stack is needed.
  first_ = true;
  return *this;
}

CaptureLineBuilder& CaptureLineBuilder::beginObject() noexcept {
  if (!first_) put(',');
  put('{');
  first_ = true;
  return *this;
}

CaptureLineBuilder& CaptureLineBuilder::endObject() noexcept {
  put('}');
  first_ = false;
  return *this;
}

CaptureLineBuilder& CaptureLineBuilder::endArray() noexcept {
  put(']');
  first_ = false;
  return *this;
}

std::string_view CaptureLineBuilder::finish() noexcept {
  // One piece, so the brace and newline are both written or both left out.
  put("}\n");
  return {buffer_, length_};
}

}  // namespace solvic::link
