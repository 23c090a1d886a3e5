// The parser of the messages between the owner of a shared unit and its
// clients: whatever a program of the user sends must be refused or parsed
// within the input, and a parsed message must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "share/share_wire.h"

using solvic::share::Direction;
using solvic::share::kMaxEncoded;
using solvic::share::Message;
using solvic::share::ParseStatus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the side that reads.
  const Direction direction = (data[0] & 1) ? Direction::toClient : Direction::toOwner;
  const std::uint8_t* bytes = data + 1;
  std::size_t left = size - 1;
  while (left > 0) {
    Message message;
    const auto parsed = solvic::share::parseMessage(bytes, left, direction, message);
    if (parsed.status != ParseStatus::ok) break;
    if (parsed.consumed > left || parsed.consumed < 5) std::abort();
    if (message.length != 0 &&
        (message.bytes < bytes || message.bytes + message.length > bytes + parsed.consumed)) {
      std::abort();
    }
    std::uint8_t encoded[kMaxEncoded];
    const std::size_t length = solvic::share::encodeMessage(message, encoded);
    if (length != parsed.consumed || std::memcmp(encoded, bytes, length) != 0) std::abort();
    bytes += parsed.consumed;
    left -= parsed.consumed;
  }
  return 0;
}
