// --record FILE and --replay FILE, for the tool and the services alike:
// recording every bridge operation of the run to a capture, and running
// against the virtual unit replaying one (docs/capture.md).
#pragma once

#include <string>

#include "common/exit_status.h"
#include "common/global_options.h"

namespace CLI {
class App;
}

namespace solvic::cli {

void addCaptureOptions(CLI::App& app, GlobalOptions& options);

// Starts the recording and chooses the replay; false with `error` set when
// the capture cannot be created.
bool prepareCapture(const GlobalOptions& options, std::string& error);

// After a command run with --replay: says on standard error how the replay
// ended when it did not end at the capture's last operation, and turns a
// success into a failure when the replay stopped at a mismatch.
int withReplayChecked(const GlobalOptions& options, int status);

}  // namespace solvic::cli
