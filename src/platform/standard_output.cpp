// The library's messages on standard output.
#include <cstdio>

#include "platform/vendor_platform.h"

namespace solvic::platform {
namespace {

// Flushed at once: many messages end without a line break, and a GUI that
// reads our output through a pipe should see each message when it happens.
void writeMessage(void*, const char* text, std::size_t length) {
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
}

constexpr link::MessageOutput kStandardOutput{nullptr, writeMessage};

}  // namespace

const link::MessageOutput& standardOutput() noexcept { return kStandardOutput; }

}  // namespace solvic::platform
