// doctor --capture FILE: the doctor's checks run while every bridge operation
// is recorded, and the capture is redacted before it is kept, so that the one
// command a bug report asks for yields the diagnosis and a capture safe to
// attach.
#pragma once

#include <functional>
#include <string>

namespace solvic::cli {

// Runs `checks` with the recording on and writes the redacted capture to
// `file` (which must not exist yet); returns the checks' exit status, or a
// failure when the capture could not be made.
int withRedactedCapture(const std::string& file, const std::function<int()>& checks);

}  // namespace solvic::cli
