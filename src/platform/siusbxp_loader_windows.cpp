// Binds the bridge library by ordinal, loaded from trusted directories only.
//
// The bridge library runs inside the caller's process, so it is never taken
// from the current directory or the PATH, where anyone could have planted a
// file of that name. By default it is looked for, in this order:
//   1. the directory that holds this library (the usual way to ship the
//      two side by side, whatever program loads us);
//   2. the directory of the program, then the system directory.
// A library that the caller chooses is loaded by its full path only.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/siusbxp_functions.h"

namespace solvic::platform {
namespace {

constexpr wchar_t kLibraryName[] = L"SiUSBXp.dll";
constexpr DWORD kLibraryNameLength = sizeof(kLibraryName) / sizeof(kLibraryName[0]) - 1;

// Paths are at most 32767 characters long, extended-length ones included.
constexpr DWORD kLongestPath = 32767;

// The dependencies of a library loaded by full path are searched for in its
// own directory and the system directory, never in the ordinary search order.
constexpr DWORD kFullPathFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr DWORD kBareNameFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Any address inside this module will do to find it.
constexpr char kAnchor = 0;

// The module that this code is part of: the shipped library (or the program
// that links the platform statically, as the tests do).
HMODULE ownModule() noexcept {
  HMODULE module = nullptr;
  const BOOL found = GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&kAnchor), &module);
  return found ? module : nullptr;
}

// The index one past the last path separator of `path`, 0 when it has none.
DWORD directoryLength(const wchar_t* path, DWORD length) noexcept {
  while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/') --length;
  return length;
}

// The bridge library beside our own module, by full path.
HMODULE loadBesideOwnModule() noexcept {
  const HMODULE module = ownModule();
  if (module == nullptr) return nullptr;

  // GetModuleFileNameW truncates a path that does not fit, so the buffer
  // grows until the whole path, and room for the library's name after its
  // directory, fit.
  for (DWORD capacity = MAX_PATH; capacity <= 2 * (kLongestPath + 1); capacity *= 2) {
    const std::unique_ptr<wchar_t[]> path(new (std::nothrow) wchar_t[capacity]);
    if (!path) return nullptr;
    const DWORD length = GetModuleFileNameW(module, path.get(), capacity);
    if (length == 0) return nullptr;
    if (length >= capacity) continue;  // truncated
    const DWORD directory = directoryLength(path.get(), length);
    if (directory == 0) return nullptr;
    if (directory + kLibraryNameLength >= capacity) continue;
    std::copy_n(kLibraryName, kLibraryNameLength + 1, path.get() + directory);
    return LoadLibraryExW(path.get(), nullptr, kFullPathFlags);
  }
  return nullptr;
}

HMODULE loadByDefaultSearch() noexcept {
  if (const HMODULE library = loadBesideOwnModule()) return library;
  return LoadLibraryExW(kLibraryName, nullptr, kBareNameFlags);
}

// A full path names its drive ("C:\" or "C:/") or is a UNC or device path
// ("\\server\share", "\\?\..."). Anything else would be resolved against
// the current directory or drive.
bool isFullPath(const char* path) noexcept {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && separator(path[2]);
  const bool unc = separator(path[0]) && separator(path[1]);
  return drive || unc;
}

// The library at the full path `path` (UTF-8).
HMODULE loadByPath(const char* path) noexcept {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  const std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[static_cast<DWORD>(length)]);
  if (!wide) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.get(), length) != length)
    return nullptr;
  return LoadLibraryExW(wide.get(), nullptr, kFullPathFlags);
}

// "what (error N: the system's message)" for the error just seen.
void describe(char* reason, std::size_t capacity, const char* what) noexcept {
  const DWORD error = GetLastError();
  char message[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, message, sizeof message, nullptr);
  // The system's messages end with a full stop and a line break.
  while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                        message[length - 1] == '.' || message[length - 1] == ' '))
    message[--length] = '\0';
  std::snprintf(reason, capacity, "%s (error %lu%s%s)", what, static_cast<unsigned long>(error),
                length > 0 ? ": " : "", message);
}

// Binds `function` to the export `ordinal`; when there is none, `missing`
// receives the ordinal (and the system's error stays that of the lookup).
template <typename Function>
bool bind(HMODULE library, WORD ordinal, Function& function, WORD& missing) noexcept {
  const FARPROC address = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
  if (address == nullptr) {
    missing = ordinal;
    return false;
  }
  // Through the generic function type, which converts to any other.
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  return true;
}

}  // namespace

bool loadSiUsbXp(const char* path, LoadedSiUsbXp& loaded, char* reason,
                 std::size_t capacity) noexcept {
  if (path != nullptr && !isFullPath(path)) {
    std::snprintf(reason, capacity,
                  "%s is not a full path, and the bridge library is never searched for in the "
                  "current directory or on the PATH",
                  path);
    return false;
  }
  const HMODULE library = path ? loadByPath(path) : loadByDefaultSearch();
  if (library == nullptr) {
    if (path != nullptr) {
      describe(reason, capacity, path);
    } else {
      describe(reason, capacity,
               "SiUSBXp.dll is neither beside solvic.dll nor in the program's or the system "
               "directory");
    }
    return false;
  }

  SiUsbXpFunctions bound{};
  WORD missing = 0;
  const bool complete =
      bind(library, SIUSBXP_ORDINAL_GET_NUM_DEVICES, bound.getNumDevices, missing) &&
      bind(library, SIUSBXP_ORDINAL_GET_PRODUCT_STRING, bound.getProductString, missing) &&
      bind(library, SIUSBXP_ORDINAL_OPEN, bound.open, missing) &&
      bind(library, SIUSBXP_ORDINAL_CLOSE, bound.close, missing) &&
      bind(library, SIUSBXP_ORDINAL_READ, bound.read, missing) &&
      bind(library, SIUSBXP_ORDINAL_WRITE, bound.write, missing) &&
      bind(library, SIUSBXP_ORDINAL_FLUSH_BUFFERS, bound.flushBuffers, missing) &&
      bind(library, SIUSBXP_ORDINAL_SET_TIMEOUTS, bound.setTimeouts, missing) &&
      bind(library, SIUSBXP_ORDINAL_GET_TIMEOUTS, bound.getTimeouts, missing) &&
      bind(library, SIUSBXP_ORDINAL_CHECK_RX_QUEUE, bound.checkRxQueue, missing);
  if (!complete) {
    char what[64];
    std::snprintf(what, sizeof what, "%s lacks the operation of ordinal %u",
                  path ? "the library" : "SiUSBXp.dll", static_cast<unsigned>(missing));
    describe(reason, capacity, what);
    FreeLibrary(library);
    return false;
  }
  loaded = {bound, library};
  return true;
}

void unloadSiUsbXp(void* module) noexcept { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace solvic::platform
