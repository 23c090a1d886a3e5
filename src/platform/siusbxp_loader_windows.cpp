// Binds the bridge library by ordinal, loaded from trusted directories only.
//
// The bridge library runs inside the caller's process, so it is never taken
// from the current directory or the PATH, where anyone could have planted a
// file of that name. It is looked for, in this order:
//   1. the directory that holds this library (the usual way to ship the
//      two side by side, whatever program loads us);
//   2. the directory of the program, then the system directory.
#include <windows.h>

#include <algorithm>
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

HMODULE loadLibrary() noexcept {
  if (const HMODULE library = loadBesideOwnModule()) return library;
  return LoadLibraryExW(kLibraryName, nullptr, kBareNameFlags);
}

template <typename Function>
bool bind(HMODULE library, WORD ordinal, Function& function) noexcept {
  const FARPROC address = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
  if (address == nullptr) return false;
  // Through the generic function type, which converts to any other.
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  return true;
}

}  // namespace

bool loadSiUsbXp(SiUsbXpFunctions& functions) noexcept {
  const HMODULE library = loadLibrary();
  if (library == nullptr) return false;

  SiUsbXpFunctions bound{};
  const bool complete = bind(library, SIUSBXP_ORDINAL_GET_NUM_DEVICES, bound.getNumDevices) &&
                        bind(library, SIUSBXP_ORDINAL_GET_PRODUCT_STRING, bound.getProductString) &&
                        bind(library, SIUSBXP_ORDINAL_OPEN, bound.open) &&
                        bind(library, SIUSBXP_ORDINAL_CLOSE, bound.close) &&
                        bind(library, SIUSBXP_ORDINAL_READ, bound.read) &&
                        bind(library, SIUSBXP_ORDINAL_WRITE, bound.write) &&
                        bind(library, SIUSBXP_ORDINAL_FLUSH_BUFFERS, bound.flushBuffers) &&
                        bind(library, SIUSBXP_ORDINAL_SET_TIMEOUTS, bound.setTimeouts) &&
                        bind(library, SIUSBXP_ORDINAL_GET_TIMEOUTS, bound.getTimeouts) &&
                        bind(library, SIUSBXP_ORDINAL_CHECK_RX_QUEUE, bound.checkRxQueue);
  if (!complete) {
    FreeLibrary(library);
    return false;
  }
  functions = bound;
  return true;
}

}  // namespace solvic::platform
