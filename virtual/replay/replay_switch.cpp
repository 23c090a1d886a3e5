#include "replay_switch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "link/guarded_environment.h"

namespace solvic::virtual_unit {
namespace {

struct Switch {
  std::mutex mutex;
  std::unique_ptr<CaptureReplay> replay;
  std::atomic<CaptureReplay*> active{nullptr};
  std::string readError;
  std::once_flag environmentRead;
};

Switch& theSwitch() {
  static Switch instance;
  return instance;
}

bool pacedFromEnvironment() {
  const char* speed = std::getenv("SOLVIC_VIRTUAL_REPLAY_SPEED");
  if (speed == nullptr || std::string_view(speed) == "1" || std::string_view(speed).empty())
    return true;
  if (std::string_view(speed) == "0") return false;
  std::fprintf(stderr,
               "solvic virtual replay: SOLVIC_VIRTUAL_REPLAY_SPEED is 0 (as fast as possible) or "
               "1 (the capture's pace), not \"%s\"; replaying at the capture's pace\n",
               speed);
  return true;
}

// The variable's value as a path: on Windows read from the process's wide
// environment, so that a path outside the ANSI code page arrives whole (the
// C runtime's _wgetenv copy is made from its ANSI one in a program whose
// main is not wmain), and as it is, since Windows has no set-user-ID
// programs (link/guarded_environment.h).
std::optional<std::filesystem::path> pathFromEnvironment() {
#if defined(_WIN32)
  const wchar_t* name = L"SOLVIC_VIRTUAL_REPLAY";
  const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length <= 1) return std::nullopt;
  std::wstring path(length, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, path.data(), length);
  if (written == 0 || written >= length) return std::nullopt;
  path.resize(written);
  return std::filesystem::path(path);
#else
  // The capture is read with the program's rights, and what it holds is
  // answered as the unit's: a set-user-ID program's invoker must not choose it.
  if (link::ignoredInEnvironment("SOLVIC_VIRTUAL_REPLAY"))
    std::fprintf(stderr,
                 "solvic virtual replay: SOLVIC_VIRTUAL_REPLAY is ignored in a set-user-ID or "
                 "set-group-ID program; the unit is live\n");
  const char* path = link::guardedEnvironment("SOLVIC_VIRTUAL_REPLAY");
  if (path == nullptr || path[0] == '\0') return std::nullopt;
  return std::filesystem::path(path);
#endif
}

// SOLVIC_VIRTUAL_REPLAY_MATCH: "strict" (or unset) matches every operation,
// "requests" the requests alone (capture_replay.h); false for anything else,
// which a replay refuses.
bool matchFromEnvironment(bool& byRequests) {
  const char* match = std::getenv("SOLVIC_VIRTUAL_REPLAY_MATCH");
  const std::string_view given = match == nullptr ? "" : match;
  byRequests = given == "requests";
  return given.empty() || given == "strict" || byRequests;
}

void readEnvironment() {
  const std::optional<std::filesystem::path> path = pathFromEnvironment();
  if (!path) return;
  std::string error;
  if (!startReplay(&*path, pacedFromEnvironment(), error))
    std::fprintf(stderr, "solvic virtual replay: %s; the unit is absent\n", error.c_str());
}

}  // namespace

CaptureReplay* activeReplay() {
  Switch& s = theSwitch();
  std::call_once(s.environmentRead, readEnvironment);
  return s.active.load(std::memory_order_acquire);
}

std::filesystem::path pathFromUtf8(const char* utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8)));
}

bool startReplay(const std::filesystem::path* path, bool paced, std::string& error) {
  Switch& s = theSwitch();
  const std::lock_guard held(s.mutex);
  // A replay in use is never destroyed while a call may be inside it: the
  // earlier ones live as long as the process (a test starts a handful).
  static std::vector<std::unique_ptr<CaptureReplay>> retired;
  if (s.replay) retired.push_back(std::move(s.replay));
  s.readError.clear();
  if (path == nullptr) {
    s.active.store(nullptr, std::memory_order_release);
    return true;
  }
  capture::ReadError readError;
  std::optional<capture::Capture> capture = capture::readCaptureFile(*path, readError);
  const std::u8string name = path->u8string();
  const std::string shown(name.begin(), name.end());
  bool byRequests = false;
  if (capture && !matchFromEnvironment(byRequests)) {
    capture.reset();
    readError = {0, "SOLVIC_VIRTUAL_REPLAY_MATCH is strict or requests"};
  }
  if (!capture) {
    error = readError.describe(shown);
    s.readError = error;
    // The unit is absent: an empty capture, whose end says nothing more.
    s.replay = std::make_unique<CaptureReplay>(capture::Capture{}, shown, paced,
                                               [](const std::string&) {});
  } else {
    s.replay = std::make_unique<CaptureReplay>(std::move(*capture), shown, paced,
                                               CaptureReplay::Report{}, byRequests);
  }
  s.active.store(s.replay.get(), std::memory_order_release);
  return capture.has_value();
}

std::string replayReadError() {
  Switch& s = theSwitch();
  const std::lock_guard held(s.mutex);
  return s.readError;
}

}  // namespace solvic::virtual_unit
