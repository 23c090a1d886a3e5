// Opening a capture file for writing by its UTF-8 path, unbuffered, so that
// every line reaches the file in the one write that puts it there, and
// without harm to whatever else is at that path.
#pragma once

#include <cstdint>
#include <cstdio>

namespace solvic::link {

// The file at `path` (UTF-8), created (readable by its owner alone) when
// there is none, emptied when it holds a capture (or nothing) and `emptyNow`
// (else left as it is, for emptyCaptureFile() to empty as the first line is
// written); the program's children do not inherit it.
// Null, with the reason in `reason` (`capacity` bytes), when it cannot be
// opened, or is refused: a symbolic link (on Windows any reparse point) at
// the path, anything but a regular file (a directory, a FIFO, a device), and
// a file with something else in it, which is left untouched.
std::FILE* createCaptureFile(const char* path, bool emptyNow, char* reason,
                             std::size_t capacity) noexcept;

// Cuts the open capture to its first `length` bytes and writes on from there:
// emptying it (0) before its first line, or taking back a line the disk took
// only in part. false when the system refuses.
bool cutCaptureFile(std::FILE* file, std::uint64_t length) noexcept;

// Renames the capture `from` to `to` (UTF-8), replacing what `to` names;
// false when the system refuses.
bool renameCaptureFile(const char* from, const char* to) noexcept;

// The command line of this process, its words one after another, each
// ended by a NUL, in `buffer` (`capacity` bytes; what does not fit is left
// out); the number of bytes used. On Linux the words as the program got them
// (/proc/self/cmdline); on Windows the one command line the program was
// started with (GetCommandLineW, in UTF-8), as a single word.
std::size_t captureCommandLine(char* buffer, std::size_t capacity) noexcept;

// The system and processor this library was built for: "linux-x86_64",
// "windows-x86", ...
const char* capturePlatformName() noexcept;

}  // namespace solvic::link
