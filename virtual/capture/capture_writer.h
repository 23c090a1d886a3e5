// Writing a capture back out, line for line as the library records it: the
// tools that change a capture (redaction) keep its format exactly.
#pragma once

#include <iosfwd>

#include "capture_format.h"

namespace solvic::capture {

void writeCapture(const Capture& capture, std::ostream& out);

}  // namespace solvic::capture
