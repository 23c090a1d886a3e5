#include "link/capture_file.h"

#include <cstdint>

namespace solvic::link {
namespace {

#if defined(_WIN32)
// UTF-8 to UTF-16 for _wfopen: the system's narrow calls would read the path
// in the ANSI code page. False for a path that is no valid UTF-8 or too long.
bool widen(const char* path, wchar_t* wide, std::size_t capacity) noexcept {
  std::size_t out = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(path);
  while (*in != 0) {
    std::uint32_t code = *in++;
    int more = 0;
    if (code >= 0xF0 && code < 0xF8) {
      code &= 0x07;
      more = 3;
    } else if (code >= 0xE0) {
      code &= 0x0F;
      more = 2;
    } else if (code >= 0xC0) {
      code &= 0x1F;
      more = 1;
    } else if (code >= 0x80) {
      return false;
    }
    for (; more > 0; --more) {
      if ((*in & 0xC0) != 0x80) return false;
      code = (code << 6) | (*in++ & 0x3F);
    }
    if (code >= 0x10000) {
      if (out + 2 >= capacity) return false;
      code -= 0x10000;
      wide[out++] = static_cast<wchar_t>(0xD800 + (code >> 10));
      wide[out++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      if (out + 1 >= capacity) return false;
      wide[out++] = static_cast<wchar_t>(code);
    }
  }
  wide[out] = 0;
  return true;
}
#endif

}  // namespace

std::FILE* createCaptureFile(const char* path) noexcept {
#if defined(_WIN32)
  wchar_t wide[1024];
  if (!widen(path, wide, sizeof wide / sizeof wide[0])) return nullptr;
  std::FILE* file = _wfopen(wide, L"wb");
#else
  std::FILE* file = std::fopen(path, "wb");
#endif
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

const char* capturePlatformName() noexcept {
#if defined(_WIN32) && defined(_WIN64)
  return "windows-x86_64";
#elif defined(_WIN32)
  return "windows-x86";
#elif defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__linux__)
  return "linux";
#else
  return "other";
#endif
}

}  // namespace solvic::link
