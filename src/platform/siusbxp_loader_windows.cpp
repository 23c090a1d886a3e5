// Binds the bridge library by ordinal, loaded from trusted directories only.
//
// The bridge library runs inside the caller's process, so it is never taken
// from the current directory or the PATH, where anyone could have planted a
// file of that name. By default it is looked for, in this order:
//   1. the directory that holds this library (the usual way to ship the
//      two side by side, whatever program loads us);
//   2. the directory of the program, then the system directory.
// A library that the caller chooses is loaded by its full path only.
//
// Before its operations are bound, a library is checked to be the bridge:
// one built for another processor is named as such (the system only says
// "not a valid application"), and one whose ordinals carry the names of
// other functions (a system DLL, this library itself) is refused, since
// calling those as bridge operations would do anything at all.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/pe_image.h"
#include "platform/siusbxp_functions.h"
#include "share/windows_system.h"

namespace solvic::platform {
namespace {

constexpr wchar_t kLibraryName[] = L"SiUSBXp.dll";
constexpr DWORD kLibraryNameLength = sizeof(kLibraryName) / sizeof(kLibraryName[0]) - 1;

// Paths are at most 32767 characters long, extended-length ones included.
constexpr DWORD kLongestPath = 32767;

// The dependencies of a library loaded by full path are searched for in its
// own directory and the system directory, never in the ordinary search order.
constexpr DWORD kFullPathFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Any address inside this module will do to find it.
constexpr char kAnchor = 0;

// The ten operations: ordinal and the name the bridge library gives it.
struct Operation {
  WORD ordinal;
  const char* name;
};
constexpr Operation kOperations[] = {
    {SIUSBXP_ORDINAL_GET_NUM_DEVICES, "SI_GetNumDevices"},
    {SIUSBXP_ORDINAL_GET_PRODUCT_STRING, "SI_GetProductString"},
    {SIUSBXP_ORDINAL_OPEN, "SI_Open"},
    {SIUSBXP_ORDINAL_CLOSE, "SI_Close"},
    {SIUSBXP_ORDINAL_READ, "SI_Read"},
    {SIUSBXP_ORDINAL_WRITE, "SI_Write"},
    {SIUSBXP_ORDINAL_FLUSH_BUFFERS, "SI_FlushBuffers"},
    {SIUSBXP_ORDINAL_SET_TIMEOUTS, "SI_SetTimeouts"},
    {SIUSBXP_ORDINAL_GET_TIMEOUTS, "SI_GetTimeouts"},
    {SIUSBXP_ORDINAL_CHECK_RX_QUEUE, "SI_CheckRXQueue"},
};

// A wide path of up to kLongestPath characters, or empty.
struct WidePath {
  std::unique_ptr<wchar_t[]> text;
  explicit operator bool() const noexcept { return text != nullptr; }
};

WidePath makePath(DWORD capacity) noexcept {
  return {std::unique_ptr<wchar_t[]>(new (std::nothrow) wchar_t[capacity])};
}

// The full path of `module` (nullptr: the program).
WidePath moduleFileName(HMODULE module) noexcept {
  // GetModuleFileNameW truncates a path that does not fit, so the buffer
  // grows until the whole path fits.
  for (DWORD capacity = MAX_PATH; capacity <= 2 * (kLongestPath + 1); capacity *= 2) {
    WidePath path = makePath(capacity);
    if (!path) return {};
    const DWORD length = GetModuleFileNameW(module, path.text.get(), capacity);
    if (length == 0) return {};
    if (length < capacity) return path;
  }
  return {};
}

// The full path of `module` (nullptr: the program) with its file name
// replaced by the bridge library's.
WidePath besideModule(HMODULE module) noexcept {
  // GetModuleFileNameW truncates a path that does not fit, so the buffer
  // grows until the whole path, and room for the library's name after its
  // directory, fit.
  for (DWORD capacity = MAX_PATH; capacity <= 2 * (kLongestPath + 1); capacity *= 2) {
    WidePath path = makePath(capacity);
    if (!path) return {};
    const DWORD length = GetModuleFileNameW(module, path.text.get(), capacity);
    if (length == 0) return {};
    if (length >= capacity) continue;  // truncated
    DWORD directory = length;
    while (directory > 0 && path.text[directory - 1] != L'\\' && path.text[directory - 1] != L'/')
      --directory;
    if (directory == 0) return {};
    if (directory + kLibraryNameLength >= capacity) continue;
    std::memcpy(path.text.get() + directory, kLibraryName, sizeof kLibraryName);
    return path;
  }
  return {};
}

// The module that this code is part of: the shipped library (or the program
// that links the platform statically, as the tests do).
HMODULE ownModule() noexcept {
  HMODULE module = nullptr;
  const BOOL found = GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&kAnchor), &module);
  return found ? module : nullptr;
}

WidePath inSystemDirectory() noexcept {
  const UINT length = GetSystemDirectoryW(nullptr, 0);  // with its NUL
  if (length == 0 || length > kLongestPath) return {};
  WidePath path = makePath(length + kLibraryNameLength + 1);
  if (!path) return {};
  const UINT written = GetSystemDirectoryW(path.text.get(), length);
  if (written == 0 || written >= length) return {};
  path.text[written] = L'\\';
  std::memcpy(path.text.get() + written + 1, kLibraryName, sizeof kLibraryName);
  return path;
}

// `wide` in UTF-8, cut to fit `capacity` bytes.
void toUtf8(const wchar_t* wide, char* text, std::size_t capacity) noexcept {
  if (capacity == 0) return;
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(capacity), nullptr, nullptr);
  if (written <= 0) text[0] = '\0';
  text[capacity - 1] = '\0';
}

// "what (error N: the system's message)" for `error`.
void describe(char* reason, std::size_t capacity, const char* what, DWORD error) noexcept {
  share::windows::sayError(reason, capacity, what, error);
}

// The file name at the end of a UTF-8 path.
const char* fileName(const char* path) noexcept {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  return name;
}

// Why the file at `path` could not be loaded: for a file built for another
// processor (the loader's "not a valid application"), which one it is and
// which one is needed.
void describeLoadFailure(const wchar_t* path, DWORD error, char* reason,
                         std::size_t capacity) noexcept {
  char utf8[1024];
  toUtf8(path, utf8, sizeof utf8);
  if (error == ERROR_BAD_EXE_FORMAT) {
    unsigned char header[4096];
    DWORD read = 0;
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (!ReadFile(file, header, sizeof header, &read, nullptr)) read = 0;
      CloseHandle(file);
    }
    const char* found = peMachineName(peMachine(header, read));
    const char* own = peMachineName(ownPeMachine());
    if (found != nullptr && own != nullptr && std::strcmp(found, own) != 0) {
      std::snprintf(reason, capacity,
                    "%s at %s is a %s library; this solvic.dll is %s: install the %s bridge "
                    "library",
                    fileName(utf8), utf8, found, own, own);
      return;
    }
  }
  describe(reason, capacity, utf8, error);
}

// Whether `library` exports, at the ten ordinals, either no names at all or
// the bridge's own. Otherwise `reason` lists what the ordinals carry.
bool exportsTheBridge(HMODULE library, const wchar_t* path, char* reason,
                      std::size_t capacity) noexcept {
  // The image in memory starts with its headers; SizeOfImage bounds it.
  const auto* base = reinterpret_cast<const unsigned char*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const PeImage image{base, nt->OptionalHeader.SizeOfImage};

  char found[512] = {};
  std::size_t used = 0;
  bool foreign = false;
  for (const Operation& operation : kOperations) {
    const char* name = peExportName(image, operation.ordinal);
    if (name == nullptr || peNameMatches(name, operation.name)) continue;
    foreign = true;
    const int written = std::snprintf(found + used, sizeof found - used, "%s%u %s",
                                      used == 0 ? "" : ", ", operation.ordinal, name);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof found - used) break;
    used += static_cast<std::size_t>(written);
  }
  // A library linked as another module (a system DLL whose first ordinals
  // have no names, as 32-bit kernel32.dll's) is not the bridge either.
  const char* module = peExportModuleName(image);
  if (!foreign && (module == nullptr || isBridgeModuleName(module))) return true;
  char utf8[1024];
  toUtf8(path, utf8, sizeof utf8);
  if (foreign) {
    std::snprintf(reason, capacity,
                  "%s at %s is not the USB bridge library: its ordinals carry other functions (%s; "
                  "the bridge's are SI_GetNumDevices at 1, SI_GetProductString at 2, ...)",
                  fileName(utf8), utf8, found);
  } else {
    std::snprintf(reason, capacity,
                  "%s at %s is not the USB bridge library: its export table names it %.64s, "
                  "not SiUSBXp.dll",
                  fileName(utf8), utf8, module);
  }
  return false;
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

// Loads and checks the library at the full path `path` and binds its
// operations, or says why not.
bool loadFrom(const wchar_t* path, LoadedSiUsbXp& loaded, char* reason,
              std::size_t capacity) noexcept {
  const HMODULE library = LoadLibraryExW(path, nullptr, kFullPathFlags);
  if (library == nullptr) {
    describeLoadFailure(path, GetLastError(), reason, capacity);
    return false;
  }
  if (!exportsTheBridge(library, path, reason, capacity)) {
    FreeLibrary(library);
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
    const DWORD error = GetLastError();
    char utf8[1024];
    toUtf8(path, utf8, sizeof utf8);
    char what[1200];
    std::snprintf(what, sizeof what, "%s lacks the operation of ordinal %u", utf8,
                  static_cast<unsigned>(missing));
    describe(reason, capacity, what, error);
    FreeLibrary(library);
    return false;
  }
  loaded = {bound, library};
  return true;
}

bool exists(const wchar_t* path) noexcept {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The three trusted places in order. The first that holds a library that
// loads and checks out wins; when none does, the reason is that of the first
// file found (a library for the wrong processor, say), or that there is none.
bool loadByDefaultSearch(LoadedSiUsbXp& loaded, char* reason, std::size_t capacity) noexcept {
  const HMODULE own = ownModule();
  WidePath candidates[] = {own ? besideModule(own) : WidePath{}, besideModule(nullptr),
                           inSystemDirectory()};
  bool described = false;
  for (const WidePath& candidate : candidates) {
    if (!candidate || !exists(candidate.text.get())) continue;
    if (loadFrom(candidate.text.get(), loaded, described ? nullptr : reason,
                 described ? 0 : capacity))
      return true;
    described = true;
  }
  if (!described) {
    std::snprintf(reason, capacity,
                  "SiUSBXp.dll is neither beside solvic.dll nor in the program's or the system "
                  "directory");
  }
  return false;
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
bool loadByPath(const char* path, LoadedSiUsbXp& loaded, char* reason,
                std::size_t capacity) noexcept {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) {
    std::snprintf(reason, capacity,
                  "the bridge library's path is not valid UTF-8 (solvicUseBridgeLibrary takes "
                  "UTF-8 paths)");
    return false;
  }
  WidePath wide = makePath(static_cast<DWORD>(length));
  if (!wide) {
    std::snprintf(reason, capacity, "no memory for the bridge library's path");
    return false;
  }
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.text.get(), length);
  return loadFrom(wide.text.get(), loaded, reason, capacity);
}

}  // namespace

bool loadSiUsbXp(const char* path, LoadedSiUsbXp& loaded, char* reason,
                 std::size_t capacity) noexcept {
  if (path == nullptr) return loadByDefaultSearch(loaded, reason, capacity);
  if (!isFullPath(path)) {
    std::snprintf(reason, capacity,
                  "%s is not a full path, and the bridge library is never searched for in the "
                  "current directory or on the PATH",
                  path);
    return false;
  }
  return loadByPath(path, loaded, reason, capacity);
}

void unloadSiUsbXp(void* module) noexcept { FreeLibrary(static_cast<HMODULE>(module)); }

// The library's full path as the system loaded it, and the unit it names:
// its SolvicBridgeShareKey() when it exports one (the virtual unit names its
// state file, or nothing), otherwise that path.
bool describeSiUsbXp(const LoadedSiUsbXp& loaded, char* key, std::size_t keyCapacity, char* path,
                     std::size_t pathCapacity) noexcept {
  if (keyCapacity == 0 || pathCapacity == 0 || pathCapacity > 0x7FFFFFFF) return false;
  const auto module = static_cast<HMODULE>(loaded.module);
  const WidePath file = moduleFileName(module);
  if (!file) return false;
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, file.text.get(), -1, path,
                          static_cast<int>(pathCapacity), nullptr, nullptr) <= 0)
    return false;  // no valid UTF-16, or too long
  using ShareKey = const char* (*)();
  const char* named = path;
  if (const FARPROC symbol = GetProcAddress(module, "SolvicBridgeShareKey"))
    named = reinterpret_cast<ShareKey>(reinterpret_cast<void (*)()>(symbol))();
  if (named == nullptr) named = "";
  const std::size_t length = strnlen(named, keyCapacity - 1);
  std::memcpy(key, named, length);
  key[length] = '\0';
  return true;
}

}  // namespace solvic::platform
