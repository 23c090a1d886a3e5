#include "common/dropin_search.h"

#include <cstdlib>

#include "common/system_text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace solvic::cli {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr const char* kDropinName = "SiUSBXp.dll";
#else
constexpr const char* kDropinName = "libSiUSBXp.so";
#endif

// SOLVIC_VIRTUAL_LIBRARY, empty when it is not set (on Windows from the wide
// environment: the ANSI one turns a name outside its code page into '?').
fs::path givenDropin() {
  const std::optional<std::string> given = environmentUtf8("SOLVIC_VIRTUAL_LIBRARY");
  return given ? pathFromUtf8(*given) : fs::path();
}

}  // namespace

fs::path executableDirectory() {
#if defined(_WIN32)
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  if (length == 0 || length >= std::size(buffer)) return fs::current_path();
  return fs::path(std::wstring(buffer, length)).parent_path();
#else
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return self.parent_path();
#endif
}

std::optional<fs::path> findVirtualDropin(std::vector<std::string>& tried) {
  if (const fs::path given = givenDropin(); !given.empty()) {
    tried.push_back(utf8FromPath(given));
    std::error_code ec;
    if (fs::is_regular_file(given, ec)) return fs::absolute(given, ec);
    return std::nullopt;
  }
  const fs::path here = executableDirectory();
  std::vector<fs::path> candidates {
    here / ".." / "virtual" / "dropin" / kDropinName,  // the build tree
#if defined(_WIN32)
        here / kDropinName, here / "solvic" / "virtual" / kDropinName,
        here / ".." / "virtual" / kDropinName,  // the Windows zip, apart from bin
#endif
        here / ".." / "lib" / "solvic" / "virtual" / kDropinName,  // the install tree
  };
#if defined(SOLVIC_INSTALL_LIBDIR)
  candidates.push_back(here / ".." / SOLVIC_INSTALL_LIBDIR / "solvic" / "virtual" / kDropinName);
#endif
  for (const fs::path& candidate : candidates) {
    fs::path clean = candidate.lexically_normal();
    tried.push_back(utf8FromPath(clean));
    std::error_code ec;
    if (fs::is_regular_file(clean, ec)) return clean;
  }
  return std::nullopt;
}

}  // namespace solvic::cli
