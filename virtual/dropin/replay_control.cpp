// The drop-in's replay controls (solvic_virtual_control.h): starting a replay
// from a program, and how it stands.
#include <algorithm>
#include <filesystem>
#include <string>

#include "dropin/solvic_virtual_control.h"
#include "replay/replay_switch.h"

// On Windows the exports come from siusbxp_ordinals.def alone.
#if defined(_WIN32)
#define DROPIN_EXPORT extern "C"
#else
#define DROPIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using solvic::virtual_unit::activeReplay;
using solvic::virtual_unit::CaptureReplay;

DROPIN_EXPORT int solvicVirtualReplay(const char* path, int paced) {
  activeReplay();  // the environment's choice first, so that this one holds
  std::string error;
  if (path == nullptr) return solvic::virtual_unit::startReplay(nullptr, paced != 0, error) ? 1 : 0;
  const std::filesystem::path file = solvic::virtual_unit::pathFromUtf8(path);
  return solvic::virtual_unit::startReplay(&file, paced != 0, error) ? 1 : 0;
}

DROPIN_EXPORT int32_t solvicVirtualReplayOutcome(char* text, uint32_t size) {
  // The environment's replay is read at the first bridge call; a program that
  // made none asks here first, and must learn that it could not be read.
  CaptureReplay* replay = activeReplay();
  std::string message = solvic::virtual_unit::replayReadError();
  int32_t kind = message.empty() ? 0 : 3;
  if (kind == 0) {
    if (replay != nullptr) {
      switch (replay->outcome(&message)) {
        case CaptureReplay::Outcome::kRunning:
          // Matched so far: the capture's end is reached, or not yet.
          message = replay->unfinishedReport();
          kind = message.empty() ? 0 : SOLVIC_VIRTUAL_REPLAY_UNFINISHED;
          break;
        case CaptureReplay::Outcome::kMismatch:
          kind = 1;
          break;
        case CaptureReplay::Outcome::kEndedEarly:
          kind = 2;
          break;
      }
    }
  }
  if (text != nullptr && size > 0) {
    const std::size_t length = std::min<std::size_t>(message.size(), size - 1);
    std::copy_n(message.data(), length, text);
    text[length] = '\0';
  }
  return kind;
}

DROPIN_EXPORT uint32_t solvicVirtualReplayRemaining(void) {
  CaptureReplay* replay = activeReplay();
  return replay ? static_cast<uint32_t>(replay->remaining()) : 0;
}
