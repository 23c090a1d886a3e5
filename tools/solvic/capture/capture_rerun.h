// `solvic capture replay FILE`: the command a capture names in its first
// line, run again against the capture, so that whoever receives a capture
// need not be told what to replay.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture_format.h"

namespace solvic::cli {

// The tool's arguments that replay `capture` (read from `file`): --replay
// FILE and the recorded arguments, without those that chose another bridge,
// a state file or a recording. nullopt with `error` set when the capture
// does not name a command of this tool's.
std::optional<std::vector<std::string>> rerunArguments(const capture::Capture& capture,
                                                       const std::string& file, std::string& error);

// Runs the tool again with `arguments`, in place of this process; returns
// only when it cannot (one line on standard error, and the exit status).
int rerunTool(const std::vector<std::string>& arguments);

}  // namespace solvic::cli
