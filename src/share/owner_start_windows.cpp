// The owner program of a shared unit on Windows: where it lies (beside
// solvic.dll, never on the PATH) and how it is started (detached, with its
// one argument quoted for the system's splitter).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "share/local_channel.h"
#include "share/windows_command_line.h"
#include "share/windows_system.h"

namespace solvic::share {
namespace {

using windows::say;
using windows::sayError;
using windows::utf8;
using windows::wide;

// Room for a path in UTF-16; longer ones are refused.
constexpr std::size_t kPathUnits = 1024;
constexpr wchar_t kOwnerProgramName[] = L"solvic-owner.exe";
constexpr wchar_t kOwnerProgramVariable[] = L"SOLVIC_OWNER_PROGRAM";

// A full path names its drive ("C:\\") or is a UNC or device path: anything
// else would be looked for relative to the current directory.
bool isFullWindowsPath(const wchar_t* path) noexcept {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const bool drive =
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && separator(path[2]);
  return drive || (separator(path[0]) && separator(path[1]));
}

}  // namespace

// The path is read as UTF-16, from the environment's own wide form: the
// narrow one would be in the ANSI code page. (Windows has no programs that
// run with more rights than their invoker's, so the environment is always
// this user's own; see link/guarded_environment.h.)
bool ownerProgramPath(char* path, std::size_t capacity) noexcept {
  if (path == nullptr || capacity == 0) return false;
  path[0] = '\0';
  wchar_t program[kPathUnits];
  SetLastError(ERROR_SUCCESS);
  const DWORD given = GetEnvironmentVariableW(kOwnerProgramVariable, program, kPathUnits);
  if (given >= kPathUnits) return false;  // too long to be used whole
  if (given > 0) return utf8(program, path, capacity);
  // Set and empty: start none (the tests of a bridge library that look at
  // it from inside their own process).
  if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) return false;

  static const char anchor = 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&anchor), &module))
    return false;
  const DWORD length = GetModuleFileNameW(module, program, kPathUnits);
  if (length == 0 || length >= kPathUnits) return false;  // none, or cut short
  DWORD directory = length;
  while (directory > 0 && program[directory - 1] != L'\\' && program[directory - 1] != L'/')
    --directory;
  constexpr DWORD kNameUnits = sizeof kOwnerProgramName / sizeof kOwnerProgramName[0];
  if (directory == 0 || directory + kNameUnits > kPathUnits) return false;
  std::memcpy(program + directory, kOwnerProgramName, sizeof kOwnerProgramName);
  // Without the program there, the library uses the bridge itself.
  const DWORD attributes = GetFileAttributesW(program);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  return utf8(program, path, capacity);
}

// The owner is given `--bridge PATH` when the caller chose its bridge
// library. It gets no console and no handle of ours (none inherited, its
// standard streams none at all), and its own process group, so that a
// Ctrl+C meant for the caller's console does not reach it. It inherits the
// environment and the current directory, so that a bridge library that
// reads its settings from there (the virtual unit's state file, relative to
// the directory perhaps) sees the caller's.
bool spawnOwner(const char* program, const char* bridgeLibrary, char* reason,
                std::size_t capacity) noexcept {
  wchar_t programPath[kPathUnits];
  wchar_t bridgePath[kPathUnits];
  if (program == nullptr || !wide(program, programPath, kPathUnits) ||
      !isFullWindowsPath(programPath)) {
    std::snprintf(reason, capacity, "the owner program's path %s is not a full path in UTF-8",
                  program != nullptr ? program : "(none)");
    return false;
  }
  if (bridgeLibrary != nullptr && !wide(bridgeLibrary, bridgePath, kPathUnits)) {
    say(reason, capacity, "the bridge library's path is not valid UTF-8 or too long");
    return false;
  }
  // The program's name in quotes, the path quoted with its backslashes
  // doubled where a quote follows.
  wchar_t text[3 * kPathUnits + 8];
  CommandLine<wchar_t> line(text, sizeof text / sizeof text[0]);
  if (!line.addProgram(programPath) ||
      (bridgeLibrary != nullptr &&
       (!line.addArgument(L"--bridge") || !line.addArgument(bridgePath)))) {
    say(reason, capacity, "the owner program's command line cannot be made");
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and all three null
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(programPath, text, nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                      &started)) {
    char what[kPathUnits + 64];
    std::snprintf(what, sizeof what, "cannot start the owner program %s", program);
    sayError(reason, capacity, what, GetLastError());
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

std::uint32_t thisProcessId() noexcept { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace solvic::share
