// The text of the edid-decode program for an EDID, when it is installed.
// It is run without a shell, with a fixed argument list; the EDID reaches it
// through a private temporary file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace solvic::cli::decode {

struct EdidDecodeResult {
  bool ran = false;     // the program was found and ran
  int exitStatus = -1;  // its exit status (non-zero: it found faults)
  std::string output;   // what it printed (standard output and error)
  std::string error;    // why it could not run, when !ran
};

EdidDecodeResult runEdidDecode(std::span<const std::uint8_t> edid);

}  // namespace solvic::cli::decode
