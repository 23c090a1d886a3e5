// Starting and stopping the recording of a running service (serve, mqtt)
// without stopping it: SIGUSR1 ends the recording that --record began, and
// the next SIGUSR1 begins it again in the same file (docs/capture.md).
#pragma once

#include "common/global_options.h"

namespace solvic::cli {

// From now on SIGUSR1 turns the recording to `options.recordFile` off and
// on, saying so on standard error each time. Nothing without --record; on
// Windows, which has no such signal, nothing.
void toggleRecordingOnSignal(const GlobalOptions& options);

}  // namespace solvic::cli
