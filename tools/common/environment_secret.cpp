#include "common/environment_secret.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#else
#include <unistd.h>  // environ
#endif

namespace solvic::cli {

#if defined(_WIN32)
std::string takeEnvironmentSecret(const char* name) {
  std::string value;
  // The C runtime's narrow copy, made at start-up, and its wide one (made on
  // first use, then from the narrow one, whose bytes are gone by then).
  if (char* found = std::getenv(name)) {
    value = found;
    std::memset(found, 0, std::strlen(found));
  }
  const std::wstring wideName(name, name + std::strlen(name));
  if (wchar_t* found = _wgetenv(wideName.c_str())) std::wmemset(found, 0, std::wcslen(found));
  // Removes the entries whose values are now blank, and the variable from
  // the process's own environment block.
  _putenv_s(name, "");
  SetEnvironmentVariableW(wideName.c_str(), nullptr);
  return value;
}
#else
// unsetenv() alone only drops the pointer from `environ`: the bytes stay
// where the kernel put them at exec, and /proc/PID/environ goes on showing
// them. So every "NAME=value" entry is overwritten in place once the array
// no longer holds it (unsetenv removes every entry of the name, and frees
// none of them).
std::string takeEnvironmentSecret(const char* name) {
  const std::size_t nameLength = std::strlen(name);
  std::vector<char*> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, name, nameLength) == 0 && (*entry)[nameLength] == '=') {
      entries.push_back(*entry);
    }
  }
  const char* found = std::getenv(name);
  std::string value = found == nullptr ? "" : found;
  // At the program's start, before any thread of its own.
  unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  for (char* entry : entries) std::memset(entry, 0, std::strlen(entry));
  return value;
}
#endif

}  // namespace solvic::cli
