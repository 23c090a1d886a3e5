// A capture as a person reads it: its first line in words, then one line per
// operation in the --trace layout (time since the capture began, the frame's
// direction, the status, the bytes), with each request frame named by its
// kind and each device query, time-out and queue query said in words.
#pragma once

#include <string>

#include "capture_format.h"

namespace solvic::cli {

std::string showCapture(const capture::Capture& capture);

}  // namespace solvic::cli
