// What the POSIX and the Windows file operations of the state file share:
// cutting a UTF-8 path, the temporary files' names and waiting for the lock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "model/state_file_io.h"

namespace solvic::virtual_unit::file_io {

inline FileResult failed(std::string reason) { return {FileOutcome::kFailed, std::move(reason)}; }

// The directory and the name of `path`, cut as text: the path is UTF-8, which
// std::filesystem would read in the ANSI code page on Windows.
inline std::size_t nameStart(const std::string& path) {
#if defined(_WIN32)
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? 0 : slash + 1;
}

inline std::string directoryOf(const std::string& path) {
  const std::size_t start = nameStart(path);
  if (start == 0) return ".";
  // The separator goes, unless it is the root's ("/", "C:\\") or a drive's
  // colon ("C:").
  const bool root = start == 1 || (start == 3 && path[1] == ':') || path[start - 1] == ':';
  return path.substr(0, root ? start : start - 1);
}

inline std::string baseNameOf(const std::string& path) { return path.substr(nameStart(path)); }

// A temporary file of `path` is its name, a dot, six letters or digits and
// ".tmp"; nothing else in the directory is taken for one.
constexpr std::size_t kTemporaryTagLength = 6;
constexpr std::string_view kTemporarySuffix = ".tmp";

inline bool isTemporaryName(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 1 + kTemporaryTagLength + kTemporarySuffix.size() ||
      !name.starts_with(base) || name[base.size()] != '.' || !name.ends_with(kTemporarySuffix))
    return false;
  for (char c : name.substr(base.size() + 1, kTemporaryTagLength))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

constexpr auto kStaleAfter = std::chrono::minutes(1);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

// Tries `attempt` (true once the lock is held) until `waitMs` have passed,
// saying once that another program holds `lockPath` when the wait is long
// enough to notice.
template <typename Attempt_>
inline bool waitForLock(const std::string& lockPath, std::uint32_t waitMs, Attempt_ attempt) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(waitMs);
  const auto noticeAt = start + std::chrono::milliseconds(std::min<std::uint32_t>(waitMs / 2, 500));
  bool told = false;
  while (!attempt()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    if (!told && now >= noticeAt) {
      std::fprintf(stderr,
                   "solvic: waiting for %s: another program holds the virtual unit's state\n",
                   lockPath.c_str());
      told = true;
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  return true;
}

}  // namespace solvic::virtual_unit::file_io
