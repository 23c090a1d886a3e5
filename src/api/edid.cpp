// Exported EDID operations: writing a custom EDID into the unit in chunks, and
// reading one of its EDIDs back in blocks, each over one connection.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "api/call_guard.h"
#include "link/device_link.h"
#include "link/exchange.h"
#include "protocol/frames.h"
#include "protocol/write_request.h"
#include "solvic.h"

namespace {

using solvic::link::DeviceLink;
using solvic::protocol::writeAcknowledged;
namespace command = solvic::protocol::command;

constexpr std::size_t kEdidSize = SOLVIC_EDID_SIZE;

// The write goes out in 32 chunks of 8 bytes. The unit needs a moment to
// store each chunk, and takes the assembled EDID over only with the commit.
constexpr std::size_t kChunkSize = 8;
constexpr std::uint32_t kChunkPauseMs = 30;
// Chunk request: kind, length byte, code, target, offset, then the chunk.
constexpr std::uint32_t kChunkRequestLength = 5 + kChunkSize;
// The commit request reuses the first four bytes of the chunk frame; its
// length byte stays the chunks' 0x08.
constexpr std::uint32_t kCommitRequestLength = 4;

// The read comes back in 16 blocks of 16 bytes, after the unit has had time to
// fetch the EDID that the selection asked for.
constexpr std::uint8_t kBlockSize = 16;
constexpr std::uint32_t kSelectionPauseMs = 300;
constexpr std::uint8_t kSelectionLength = 0x01;

constexpr std::string_view kChunkFailed = "\nErrorr Writing EDID values.\n";
constexpr std::string_view kCommitFailed = "\nError Populating EDID values.\n";

// One side of the unit whose EDIDs can be read: the selection code for
// `which` false (the next code selects `which` true) and the message printed
// when the unit does not acknowledge the selection.
struct EdidSide {
  std::uint8_t firstSelectionCode;
  std::string_view selectionFailed;
};
constexpr EdidSide kTransmitterSide{command::kEdidSelectTx, "Error Writing values\n"};
constexpr EdidSide kReceiverSide{command::kEdidSelectRx, "Error reading values"};

bool writeEdid(DeviceLink& link, std::uint8_t target, const std::uint8_t* edid) noexcept {
  solvic::link::ConnectionScope scope(link);
  if (!scope.isOpen()) return false;

  // One frame, filled in place: the chunks share bytes 0 to 3.
  std::uint8_t frame[kChunkRequestLength] = {solvic::protocol::kWriteRequest,
                                             static_cast<std::uint8_t>(kChunkSize),
                                             command::kEdidChunk, target};
  for (std::size_t offset = 0; offset < kEdidSize; offset += kChunkSize) {
    frame[4] = static_cast<std::uint8_t>(offset);
    std::memcpy(frame + 5, edid + offset, kChunkSize);
    if (!writeAcknowledged(link, frame, kChunkRequestLength)) {
      link.print(kChunkFailed);
      return false;
    }
    link.sleepMs(kChunkPauseMs);
  }

  frame[2] = command::kEdidCommit;
  frame[3] = target;
  if (!writeAcknowledged(link, frame, kCommitRequestLength)) {
    link.print(kCommitFailed);
    return false;
  }
  return true;
}

// Selects one EDID of `side` and reads it into `edid` block by block. The
// blocks are read even when the selection was not acknowledged, but the
// result is then false: the data may be another EDID than the one asked for.
// A block that fails ends the read; the blocks before it stay in `edid`.
bool readEdid(DeviceLink& link, const EdidSide& side, bool which, std::uint8_t* edid) noexcept {
  solvic::link::ConnectionScope scope(link);
  if (!scope.isOpen()) return false;

  const std::uint8_t selection[] = {solvic::protocol::kWriteRequest, kSelectionLength,
                                    static_cast<std::uint8_t>(side.firstSelectionCode + which)};
  const bool selected = writeAcknowledged(link, selection, sizeof selection);
  if (!selected) link.print(side.selectionFailed);
  link.sleepMs(kSelectionPauseMs);

  solvic::link::Response response{};
  for (std::size_t offset = 0; offset < kEdidSize; offset += kBlockSize) {
    const std::uint8_t request[] = {solvic::protocol::kReadRequest, kBlockSize, command::kEdidChunk,
                                    static_cast<std::uint8_t>(offset)};
    if (!solvic::link::exchange(link, response, request, kBlockSize, sizeof request)) return false;
    // The block answer has no echo byte: EDID data start at byte 0.
    std::memcpy(edid + offset, response.data(), kBlockSize);
  }
  return selected;
}

}  // namespace

extern "C" {

SOLVIC_API bool writeCustomEdid(unsigned char target, const unsigned char* edid) noexcept {
  return solvic::api::serve(__func__, [&] {
    if (edid == nullptr) return solvic::api::refuseNull("EDID");
    return writeEdid(solvic::link::processLink(), target, edid);
  });
}

SOLVIC_API bool getEdidTx(bool which, unsigned char* edid) noexcept {
  return solvic::api::serve(__func__, [&] {
    if (edid == nullptr) return solvic::api::refuseNull("EDID buffer");
    return readEdid(solvic::link::processLink(), kTransmitterSide, which, edid);
  });
}

SOLVIC_API bool getEdidRx(bool which, unsigned char* edid) noexcept {
  return solvic::api::serve(__func__, [&] {
    if (edid == nullptr) return solvic::api::refuseNull("EDID buffer");
    return readEdid(solvic::link::processLink(), kReceiverSide, which, edid);
  });
}

}  // extern "C"
