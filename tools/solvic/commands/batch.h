#pragma once

#include "common/context.h"

namespace solvic::cli {

// batch [FILE]: commands one a line over one held connection.
void addBatchCommand(CLI::App& app, GlobalOptions& options);

// The commands that hold the connection themselves or run for long, and so
// cannot be a line of a batch or the reader of a watch.
bool isLongRunningCommand(const std::string& word);

}  // namespace solvic::cli
