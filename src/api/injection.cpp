// Exported injection operations: a raw CEC message or an info-frame packet
// built by the caller, sent unchanged in one tagged write request.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/call_guard.h"
#include "link/device_link.h"
#include "protocol/tagged_request.h"
#include "protocol/write_request.h"
#include "solvic.h"

namespace {

namespace command = solvic::protocol::command;

// What the unit accepts on one injection channel, and what the caller is told.
struct Injection {
  std::uint8_t commandCode;
  std::string_view tag;  // five letters
  // Both bounds are inclusive and cover everything passed as payload; for an info-frame that
  // includes the four leading bytes, so a minimum of 4 admits a packet whose own length byte is 0.
  std::size_t minimumCount;
  std::size_t maximumCount;
  std::string_view lengthRefused;
  std::string_view acknowledged;  // empty: nothing is printed
  std::string_view notAcknowledged;
};

constexpr Injection kCec{
    command::kCecMessage,       "cecif", 2, 16, "Error: min 2, max 16 values", "",
    "Error Writing CEC values."};
constexpr Injection kHdr{command::kHdrInfoFrame,
                         "hdrif",
                         4,
                         31,
                         "Error: min 4, max 31 bytes",
                         "Infoframe values written...",
                         "Error Writing Infoframe values."};
constexpr Injection kAvi{command::kAviInfoFrame,
                         "aviif",
                         4,
                         17,
                         "Error: min 4, max 17 bytes",
                         "AVI values written...",
                         "Error Writing AVI command."};
constexpr Injection kVsi{command::kVsiInfoFrame,
                         "vsiif",
                         4,
                         31,
                         "Error: min 4, max 31 bytes",
                         "VSI values written...",
                         "Error Writing VSI command."};

// 0x10, length byte, command code, tag, payload count, then the payload.
constexpr std::size_t kLongestPayload = 31;
// Comes to 40 bytes. A channel with a maximum above 31 or a longer tag needs this raised too,
// because the request buffer is sized from it.
constexpr std::size_t kLongestRequest = 3 + 5 + 1 + kLongestPayload;

// An info-frame packet is its four header and checksum bytes and the payload
// whose length its byte 2 gives.
constexpr std::size_t kPacketHeaderSize = 4;
constexpr std::size_t kPayloadLengthByte = 2;

// Runs inside serve(), so the lock is already held. The payload must be non-null and readable for
// count bytes; both are up to the caller.
bool inject(const Injection& channel, std::size_t count, const char* payload) noexcept {
  solvic::link::DeviceLink& link = solvic::link::processLink();
  // Checked before the request is built, so an accepted count fits both the frame's single count
  // byte and the fixed buffer. The payload is not read when the count is refused.
  if (count < channel.minimumCount || count > channel.maximumCount) {
    solvic::link::fail(SOLVIC_FAILURE_ARGUMENT)
        .text("A length of ")
        .decimal(static_cast<std::uint32_t>(count))
        .text(" bytes is outside what the unit takes (")
        .decimal(static_cast<std::uint32_t>(channel.minimumCount))
        .text(" to ")
        .decimal(static_cast<std::uint32_t>(channel.maximumCount))
        .text("), so nothing was sent.");
    link.print(channel.lengthRefused);
    return false;
  }

  solvic::protocol::TaggedRequest<kLongestRequest> request(channel.commandCode, channel.tag);
  request.put(static_cast<std::uint8_t>(count));
  request.put(payload, count);

  return solvic::protocol::sendAndReport(link, request.data(), request.size(),
                                         channel.notAcknowledged, channel.acknowledged);
}

// The packet states its own size, so its first three bytes must be readable before any range check
// can run. For AVI, a length byte of 13 gives 4 + 13 = 17 and is sent, while 14 gives 18 and is
// refused.
bool injectPacket(const Injection& channel, const char* packet) noexcept {
  if (packet == nullptr) return solvic::api::refuseNull("info-frame packet");
  // Plain char may be signed: 0xFF has to count as 255, so that the refusal reports 259 bytes,
  // where a signed -1 would make the sum 3.
  const auto payloadLength = static_cast<unsigned char>(packet[kPayloadLengthByte]);
  return inject(channel, kPacketHeaderSize + payloadLength, packet);
}

}  // namespace

extern "C" {

SOLVIC_API bool setCecCommand(unsigned char count, const char* values) noexcept {
  return solvic::api::serve(__func__, [&] {
    // Comes before the range check in inject(), so a null pointer with a bad count is recorded as
    // a null pointer, and the length message is not printed.
    if (values == nullptr) return solvic::api::refuseNull("CEC values");
    return inject(kCec, count, values);
  });
}

SOLVIC_API bool setHdrInfoFrame(const char* packet) noexcept {
  // The null check is left to injectPacket(), which makes it before reading the length byte.
  return solvic::api::serve(__func__, [&] { return injectPacket(kHdr, packet); });
}

SOLVIC_API bool setAviInfoFrame(const char* packet) noexcept {
  return solvic::api::serve(__func__, [&] { return injectPacket(kAvi, packet); });
}

SOLVIC_API bool setVsiInfoFrame(const char* packet) noexcept {
  return solvic::api::serve(__func__, [&] { return injectPacket(kVsi, packet); });
}

}  // extern "C"
