// Whether the drop-in answers from a capture or from the unit's model.
//
//   SOLVIC_VIRTUAL_REPLAY        a capture file: the drop-in replays it
//   SOLVIC_VIRTUAL_REPLAY_SPEED  1 (the default): at the capture's pace;
//                                0: as fast as the caller asks
//
// are read at the first bridge operation. A capture that cannot be read is
// said once on standard error, and the unit is then absent: a replay asked
// for never falls back to the live model.
#pragma once

#include <filesystem>
#include <string>

#include "capture_replay.h"

namespace solvic::virtual_unit {

// The replay in force, or null while the model answers.
CaptureReplay* activeReplay();

// Replays the capture at `path` from now on (null: the model answers again).
// false with `error` set when the capture cannot be read; the unit is then
// absent until the next call.
bool startReplay(const std::filesystem::path* path, bool paced, std::string& error);

// A path given in UTF-8, on every system.
std::filesystem::path pathFromUtf8(const char* utf8);

// The last capture's reading error, "" when it was read.
std::string replayReadError();

}  // namespace solvic::virtual_unit
