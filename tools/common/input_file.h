// Files that a user hands a command: read whole, within a limit, and refused
// when they are no file at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace solvic::cli {

// Empty when FILE can be read as the input it stands for; else why not: a
// directory or a device (whose reading would never end, or fail) is no file.
// A FIFO is taken, as a shell's process substitution makes one.
std::string inputFileProblem(const std::string& path);

// The bytes of FILE ("-" for standard input): false with `error` set when it
// is a directory or a device, cannot be read or is larger than `limit`.
bool readInputFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& error);

// An info-frame or a CEC message as the user gives it: hex text on the
// command line, or a file of raw bytes or of hex text.
bool bytesFromHexOrFile(const std::vector<std::string>& hex, const std::string& file,
                        std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace solvic::cli
