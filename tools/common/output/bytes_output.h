// Bytes that a command reads from the unit (an EDID, an info-frame), for
// standard output or a file.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <span>
#include <string>

#include "common/context.h"

namespace solvic::cli {

// --raw (the bytes on standard output, nothing else) and -o FILE (the bytes
// to a file, the usual output as well).
struct ByteSink {
  bool raw = false;
  std::string file;
};

void addByteSinkOptions(CLI::App* command, ByteSink& sink);

// Writes `bytes` where `sink` asks. Returns kExitSuccess, or kExitFailed
// with a message when the file cannot be written. `rawTaken` tells the caller
// that standard output got the bytes and must get nothing else.
int emitBytes(const GlobalOptions& options, const ByteSink& sink,
              std::span<const std::uint8_t> bytes, bool& rawTaken);

}  // namespace solvic::cli
