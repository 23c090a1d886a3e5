#include "dropin/state_lock.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "dropin/dropin_config.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace solvic::virtual_unit {

#if defined(_WIN32)
namespace {

std::wstring wideOf(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length) - 1);
  return wide;
}

std::string utf8Of(const std::wstring& wide) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(length) - 1);
  return text;
}

// The path of an existing file or directory as the system names it, links
// followed and each name in the case it has on the disk; empty when there
// is none.
std::wstring finalPath(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::wstring text(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file, text.data(), static_cast<DWORD>(text.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(file);
  if (length == 0 || length >= text.size()) return {};
  text.resize(length);
  // Without the extended-length prefix: \\?\C:\... or \\?\UNC\server\...
  if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + text.substr(7);
  if (text.rfind(L"\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

}  // namespace
#endif

std::string canonicalStatePath(const std::string& statePath) {
  if (statePath.empty()) return {};
#if defined(_WIN32)
  // Relative to the current directory, "." and ".." taken out; then the
  // file's final path, or for a file yet to be made its directory's.
  const std::wstring given = wideOf(statePath);
  if (given.empty()) return statePath;
  std::wstring full(32768, L'\0');
  const DWORD length =
      GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return statePath;
  full.resize(length);
  if (const std::wstring resolved = finalPath(full); !resolved.empty()) return utf8Of(resolved);
  const std::size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return utf8Of(full);
  std::wstring directory = finalPath(full.substr(0, slash + 1));
  if (directory.empty()) return utf8Of(full);
  if (directory.back() != L'\\') directory += L'\\';
  return utf8Of(directory + full.substr(slash + 1));
#else
  char real[PATH_MAX];
  if (realpath(statePath.c_str(), real) != nullptr) return real;
  // Not made yet: its directory's real path and its name.
  const std::size_t slash = statePath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : statePath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? statePath : statePath.substr(slash + 1);
  if (realpath(dir.c_str(), real) == nullptr) return statePath;
  return std::string(real) + "/" + name;
#endif
}

bool StateLock::acquire(const std::string& statePath) {
  if (statePath.empty()) return true;
  if (opens_ > 0) {
    ++opens_;
    return true;
  }
  // Beside the lock that the state file's writers take for each save.
  path_ = statePath + ".open";
#if defined(_WIN32)
  // A link planted at the lock's name is opened itself, not followed. The
  // system gives the lock back when the process ends, however it ends; the
  // file stays, as the writers' lock file does.
  const std::wstring lockPath = wideOf(path_);
  const HANDLE lock =
      lockPath.empty()
          ? INVALID_HANDLE_VALUE
          : CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // No lock where none can be made: the state file there cannot be written
  // either, which the drop-in reports as it always did.
  if (lock == INVALID_HANDLE_VALUE) {
    opens_ = 1;
    return true;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    CloseHandle(lock);
    return false;
  }
  handle_ = lock;
  opens_ = 1;
  return true;
#else
  for (;;) {
    const int lock = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // No lock where none can be made: the state file there cannot be
    // written either, which the drop-in reports as it always did.
    if (lock < 0) {
      opens_ = 1;
      return true;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
      close(lock);
      return false;
    }
    // The holder before removes the file as it lets go: a lock on a file
    // that is no longer the one at the path locks nothing, so try again.
    struct stat held {
    }, named{};
    if (fstat(lock, &held) == 0 && stat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      descriptor_ = lock;
      opens_ = 1;
      return true;
    }
    close(lock);
  }
#endif
}

void StateLock::release() {
  if (opens_ == 0 || --opens_ > 0) return;
#if defined(_WIN32)
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
#else
  // Removed while still held, so that nobody takes a lock on it after.
  if (descriptor_ >= 0) {
    unlink(path_.c_str());
    close(descriptor_);
  }
#endif
  descriptor_ = -1;
}

}  // namespace solvic::virtual_unit

#if defined(_WIN32)
#define DROPIN_EXPORT extern "C"
#else
#define DROPIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The unit this library serves, for the programs that share it: its state
// file, with the settings that shape the rack (programs that set them
// otherwise have a rack of their own, as another machine would); or none
// (null) for a unit that lives in this process alone, a replayed capture
// included.
DROPIN_EXPORT const char* SolvicBridgeShareKey(void) {
  static std::mutex mutex;
  static std::string key;
  const std::lock_guard lock(mutex);
  key = solvic::virtual_unit::canonicalStatePath(
      solvic::virtual_unit::configFromEnvironment().statePath);
  const char* replay = std::getenv("SOLVIC_VIRTUAL_REPLAY");
  if (key.empty() || (replay != nullptr && replay[0] != '\0')) return nullptr;
  for (const char* name :
       {"SOLVIC_VIRTUAL_DEVICES", "SOLVIC_VIRTUAL_UNITS", "SOLVIC_VIRTUAL_LATENCY_MS"}) {
    const char* value = std::getenv(name);
    key += '\n';
    if (value != nullptr) key += value;
  }
  return key.c_str();
}
