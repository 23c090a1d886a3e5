// A UTF-8 file name as UTF-16, for the wide file calls of Windows, whose
// narrow ones read a name in the ANSI code page. Plain code on any system, so
// that it is tested where the tests run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace solvic::link {

// `path` (NUL-terminated UTF-8) into `wide` (`capacity` units of 16 bits,
// wchar_t on Windows), NUL-terminated; characters beyond U+FFFF become
// surrogate pairs. False for what is no valid UTF-8 (an overlong form, which
// could hide a NUL or a separator, an encoded surrogate, a character beyond
// U+10FFFF, a stray or cut sequence) and for a name that does not fit.
template <typename Unit>
bool utf8PathToUtf16(const char* path, Unit* wide, std::size_t capacity) noexcept {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  if (capacity == 0) return false;
  std::size_t out = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(path);
  while (*in != 0) {
    std::uint32_t code = *in++;
    int more = 0;
    std::uint32_t least = 0;  // below this the sequence is overlong
    if (code < 0x80) {
      // one byte
    } else if (code >= 0xC0 && code < 0xE0) {
      code &= 0x1F;
      more = 1;
      least = 0x80;
    } else if (code >= 0xE0 && code < 0xF0) {
      code &= 0x0F;
      more = 2;
      least = 0x800;
    } else if (code >= 0xF0 && code < 0xF8) {
      code &= 0x07;
      more = 3;
      least = 0x10000;
    } else {
      return false;  // a continuation byte without its lead, or no UTF-8 lead at all
    }
    for (; more > 0; --more) {
      if ((*in & 0xC0) != 0x80) return false;  // also the terminating NUL
      code = (code << 6) | (*in++ & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      if (capacity - out < 3) return false;  // the pair and the NUL
      code -= 0x10000;
      wide[out++] = static_cast<Unit>(0xD800 + (code >> 10));
      wide[out++] = static_cast<Unit>(0xDC00 + (code & 0x3FF));
    } else {
      if (capacity - out < 2) return false;
      wide[out++] = static_cast<Unit>(code);
    }
  }
  wide[out] = 0;
  return true;
}

}  // namespace solvic::link
