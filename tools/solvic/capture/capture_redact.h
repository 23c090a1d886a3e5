// Making a capture safe to share: what it tells of the user's equipment is
// replaced, and every frame keeps its length and its meaning to the protocol,
// so that the redacted capture replays as the original did.
//
//   - the EDIDs read from the unit: the serial number (bytes 12 to 15) and the
//     serial-number text descriptor, the block's checksum fixed;
//   - the serial strings of bridge devices other than the unit ("2025"),
//     and their descriptions: "serial-N", "device-N" by device index.
#pragma once

#include <string>

#include "capture_format.h"

namespace solvic::cli {

struct RedactionCount {
  std::size_t edids = 0;    // EDID base blocks whose serials were replaced
  std::size_t strings = 0;  // device strings replaced
};

RedactionCount redactCapture(capture::Capture& capture);

// What the redaction did, in a sentence.
std::string describeRedaction(const RedactionCount& count);

}  // namespace solvic::cli
