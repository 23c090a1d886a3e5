#include "link/capture_file.h"

#include <cstdint>

#include "link/utf16_path.h"

namespace solvic::link {
namespace {

#if defined(_WIN32)
// UTF-8 to UTF-16 for _wfopen: the system's narrow calls would read the path
// in the ANSI code page. False for a path that is no valid UTF-8 or too long.
bool widen(const char* path, wchar_t* wide, std::size_t capacity) noexcept {
  return utf8PathToUtf16(path, wide, capacity);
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
