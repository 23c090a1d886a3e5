// Writing a capture back out, line for line as the library records it: the
// tools that change a capture (redaction) keep its format exactly.
#pragma once

#include <iosfwd>
#include <string>

#include "capture_format.h"

namespace solvic::capture {

void writeCapture(const Capture& capture, std::ostream& out);

// The lines writeCapture() writes, each with its "\n": the first, each
// operation's, and the one that ends the capture ("" for a cut capture).
std::string headerLine(const Header& header);
std::string operationLine(const Operation& op);
std::string closingLine(const Capture& capture);

}  // namespace solvic::capture
