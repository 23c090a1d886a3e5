// The info-frame decoder on any bytes, as the tool and the panel meet them:
// a reader's buffer, a --file, a packet typed by hand. Decoding, the JSON
// (written strictly, as a reply is) and the text must hold for every input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/decode/infoframe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvic::cli::decode;
  std::span<const std::uint8_t> packet(data, size);
  InfoFrameRecord record = decodeInfoFrame(packet);
  if (record.bytes.size() > size) __builtin_trap();
  if (record.checksumValid && !record.complete) __builtin_trap();
  (void)toJson(record).dump();
  (void)toText(record);
  if (size >= 4) (void)infoFrameChecksum(packet);
  return 0;
}
