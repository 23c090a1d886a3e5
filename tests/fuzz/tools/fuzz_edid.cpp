// The EDID summary on any bytes: a short block, a full one, extension counts
// that promise more blocks than follow. The JSON is written strictly, as a
// reply is.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/decode/edid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvic::cli::decode;
  EdidSummary summary = summarizeEdid(std::span<const std::uint8_t>(data, size));
  if (summary.extensionChecksumsValid.size() > summary.extensionCount) __builtin_trap();
  (void)toJson(summary).dump();
  (void)toText(summary);
  return 0;
}
