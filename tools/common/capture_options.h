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
// the capture cannot be created, or would be written over the capture being
// replayed or the virtual unit's state file.
bool prepareCapture(const GlobalOptions& options, std::string& error);

// Ends the recording, if any: a success becomes a failure when a line of it
// could not be written, so that nobody sends a capture believed whole.
int withRecordingEnded(int status);

// After a command run with --replay: says on standard error how the replay
// ended when it did not end at the capture's last operation, and turns a
// success into a failure when the replay stopped at a mismatch.
int withReplayChecked(const GlobalOptions& options, int status);

}  // namespace solvic::cli
