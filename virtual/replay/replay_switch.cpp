#include "replay_switch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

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

void readEnvironment() {
  const char* path = std::getenv("SOLVIC_VIRTUAL_REPLAY");
  if (path == nullptr || path[0] == '\0') return;
  std::string error;
  if (!startReplay(path, pacedFromEnvironment(), error))
    std::fprintf(stderr, "solvic virtual replay: %s; the unit is absent\n", error.c_str());
}

}  // namespace

CaptureReplay* activeReplay() {
  Switch& s = theSwitch();
  std::call_once(s.environmentRead, readEnvironment);
  return s.active.load(std::memory_order_acquire);
}

bool startReplay(const char* path, bool paced, std::string& error) {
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
  std::optional<capture::Capture> capture = capture::readCaptureFile(path, readError);
  if (!capture) {
    error = readError.describe(path);
    s.readError = error;
    // The unit is absent: an empty capture, whose end says nothing more.
    s.replay =
        std::make_unique<CaptureReplay>(capture::Capture{}, path, paced, [](const std::string&) {});
  } else {
    s.replay = std::make_unique<CaptureReplay>(std::move(*capture), path, paced);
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
