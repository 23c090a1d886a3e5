// Opening a capture file for writing by its UTF-8 path, unbuffered, so that
// every line reaches the file in the one write that puts it there.
#pragma once

#include <cstdio>

namespace solvic::link {

// The file at `path`, created or emptied; null when it cannot be.
std::FILE* createCaptureFile(const char* path) noexcept;

// The system and processor this library was built for: "linux-x86_64",
// "windows-x86", ...
const char* capturePlatformName() noexcept;

}  // namespace solvic::link
