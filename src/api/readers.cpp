// Exported readers: each asks for one block of the unit's state and copies
// its data window to the caller.
#include <cstring>

#include "api/call_guard.h"
#include "protocol/generic_requests.h"
#include "solvic.h"

namespace solvic::api {
namespace {

struct Reader {
  enum class Request { Block, Status } request;
  std::uint8_t selector;  // Block only
  std::uint8_t length;    // bytes asked for, the least that counts as an answer
  std::uint8_t window;    // bytes from response byte 2 on that reach the caller
};

constexpr Reader block(std::uint8_t selector, std::uint8_t length, std::uint8_t window) {
  return {Reader::Request::Block, selector, length, window};
}

// The version block asks for more than it hands on: its last seven bytes
// must arrive but are not the caller's.
constexpr Reader kVersionBlock = block(0x00, 27, SOLVIC_VERSION_SIZE);
constexpr Reader kStatus{Reader::Request::Status, 0, 64, SOLVIC_STATUS_SIZE};
// A port or sink status: the whole 64-byte answer after its first two bytes.
constexpr Reader portBlock(std::uint8_t selector) { return block(selector, 64, 62); }
// Audio status and info-frames: 33 bytes asked for, 31 handed on.
constexpr Reader shortBlock(std::uint8_t selector) { return block(selector, 33, 31); }
constexpr Reader kAviInfoFrame = block(0x12, 19, SOLVIC_AVI_INFOFRAME_SIZE);

static_assert(portBlock(0).window == SOLVIC_STATUS_SIZE);
static_assert(shortBlock(0).window == SOLVIC_INFOFRAME_SIZE);
static_assert(shortBlock(0).window == SOLVIC_AUDIO_STATUS_SIZE);

// Every byte the unit does not deliver reads as zero, and a response that
// never arrived leaves an echo byte of 0, which no request accepts; so the
// window is copied on failure too, and a failed call never shows stale data.
bool read(const Reader& reader, unsigned char* buffer) noexcept {
  if (buffer == nullptr) return refuseNull("buffer");
  protocol::Response response{};
  link::DeviceLink& link = link::processLink();
  const bool answered = reader.request == Reader::Request::Status
                            ? protocol::readStatus(link, response)
                            : protocol::readBlock(link, reader.selector, reader.length, response);
  std::memcpy(buffer, response.data() + protocol::kDataOffset, reader.window);
  return answered;
}

}  // namespace
}  // namespace solvic::api

using solvic::api::portBlock;
using solvic::api::shortBlock;

#define SOLVIC_DEFINE_READER(name, reader)                                                  \
  SOLVIC_API bool name(unsigned char* buffer) noexcept {                                    \
    return solvic::api::serve(__func__, [&] { return solvic::api::read(reader, buffer); }); \
  }

extern "C" {

SOLVIC_DEFINE_READER(getSolvicVersion, solvic::api::kVersionBlock)
SOLVIC_DEFINE_READER(getSolvicStatus, solvic::api::kStatus)
SOLVIC_DEFINE_READER(getStatusRx0, portBlock(0x01))
SOLVIC_DEFINE_READER(getStatusRx1, portBlock(0x02))
SOLVIC_DEFINE_READER(getStatusRx0Audio, shortBlock(0x03))
SOLVIC_DEFINE_READER(getStatusRx1Audio, shortBlock(0x04))
SOLVIC_DEFINE_READER(getStatusTx0, portBlock(0x05))
SOLVIC_DEFINE_READER(getStatusTx1, portBlock(0x06))
SOLVIC_DEFINE_READER(getStatusTx0Sink, portBlock(0x07))
SOLVIC_DEFINE_READER(getStatusTx1Sink, portBlock(0x08))
SOLVIC_DEFINE_READER(getSpdInfoFrame, shortBlock(0x11))
SOLVIC_DEFINE_READER(getAviInfoFrame, solvic::api::kAviInfoFrame)
SOLVIC_DEFINE_READER(getAudInfoFrame, shortBlock(0x13))
SOLVIC_DEFINE_READER(getHdrInfoFrame, shortBlock(0x14))
SOLVIC_DEFINE_READER(getHvsInfoFrame, shortBlock(0x15))
SOLVIC_DEFINE_READER(getVsiInfoFrame, shortBlock(0x16))

}  // extern "C"
