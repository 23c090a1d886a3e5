// The sharing bridge's ten operations: to the owner while the unit is
// shared, to the bridge directly otherwise.
#include <cstring>

#include "share/sharing_bridge.h"
#include "share/unit_owner.h"

namespace solvic::share {

// ---- the ten operations: direct while the unit is not shared

#define SOLVIC_DIRECT_UNLESS_SHARED(operation, ...)               \
  SharingBridge& s = self(context);                               \
  s.decide();                                                     \
  if (s.mode_ != Mode::shared) {                                  \
    return s.direct_->operation(s.direct_->context, __VA_ARGS__); \
  }                                                               \
  std::uint8_t bytes[kMaxString]

link::BridgeStatus SharingBridge::getNumDevices(void* context, std::uint32_t* count) {
  SOLVIC_DIRECT_UNLESS_SHARED(getNumDevices, count);
  const Outcome out = s.call(Operation::getNumDevices, 0, 0, 0, nullptr, 0, bytes);
  *count = out.x;
  return out.status;
}

link::BridgeStatus SharingBridge::getProductString(void* context, std::uint32_t index, char* buffer,
                                                   std::uint32_t option) {
  SOLVIC_DIRECT_UNLESS_SHARED(getProductString, index, buffer, option);
  const Outcome out = s.call(Operation::getProductString, index, option, 0, nullptr, 0, bytes);
  const std::uint32_t length =
      out.length < link::kDeviceStringSize ? out.length : link::kDeviceStringSize - 1;
  std::memcpy(buffer, bytes, length);
  buffer[length] = '\0';
  return out.status;
}

link::BridgeStatus SharingBridge::open(void* context, std::uint32_t index,
                                       link::BridgeHandle* handle) {
  SOLVIC_DIRECT_UNLESS_SHARED(open, index, handle);
  std::size_t slot = 0;
  while (slot < kHandles && s.handles_[slot].used) ++slot;
  if (slot == kHandles) return kNoRoomStatus;
  const Outcome out = s.call(Operation::open, index, 0, 0, nullptr, 0, bytes);
  if (out.status != link::kBridgeOk) return out.status;
  s.handles_[slot] = LocalHandle{true, index, out.x, s.generation_};
  *handle = kHandleBase + slot;
  return link::kBridgeOk;
}

link::BridgeStatus SharingBridge::close(void* context, link::BridgeHandle handle) {
  SOLVIC_DIRECT_UNLESS_SHARED(close, handle);
  if (handle < kHandleBase || handle >= kHandleBase + kHandles) return kInvalidHandleStatus;
  LocalHandle& slot = s.handles_[handle - kHandleBase];
  if (!slot.used) return kInvalidHandleStatus;
  // A handle of an owner that went away was closed with it.
  link::BridgeStatus status = link::kBridgeOk;
  if (slot.generation == s.generation_ && s.channel_ != kNoChannel) {
    // Given back even in a call the owner ended, which takes a close still.
    const bool broken = s.callBroken_;
    s.callBroken_ = false;
    status = s.call(Operation::close, slot.ownerHandle, 0, 0, nullptr, 0, bytes).status;
    s.callBroken_ = s.callBroken_ || broken;
  }
  slot = LocalHandle{};
  return status;
}

link::BridgeStatus SharingBridge::read(void* context, link::BridgeHandle handle,
                                       std::uint8_t* buffer, std::uint32_t wanted,
                                       std::uint32_t* got) {
  SOLVIC_DIRECT_UNLESS_SHARED(read, handle, buffer, wanted, got);
  *got = 0;
  std::uint32_t owner = 0;
  if (wanted > kMaxRead) return kNoRoomStatus;
  if (!s.ownerHandle(handle, owner)) return s.callBroken_ ? kCallEndedStatus : kInvalidHandleStatus;
  const Outcome out = s.call(Operation::read, owner, wanted, 0, nullptr, 0, bytes);
  const std::uint32_t length = out.length < wanted ? out.length : wanted;
  if (length != 0) std::memcpy(buffer, bytes, length);
  *got = length;
  return out.status;
}

link::BridgeStatus SharingBridge::write(void* context, link::BridgeHandle handle,
                                        const std::uint8_t* frame, std::uint32_t length,
                                        std::uint32_t* written) {
  SOLVIC_DIRECT_UNLESS_SHARED(write, handle, frame, length, written);
  *written = 0;
  std::uint32_t owner = 0;
  if (length > kMaxFrame) return kNoRoomStatus;
  if (!s.ownerHandle(handle, owner)) return s.callBroken_ ? kCallEndedStatus : kInvalidHandleStatus;
  const Outcome out = s.call(Operation::write, owner, length, 0, frame, length, bytes);
  *written = out.x;
  return out.status;
}

link::BridgeStatus SharingBridge::flushBuffers(void* context, link::BridgeHandle handle,
                                               std::uint8_t transmit, std::uint8_t receive) {
  SOLVIC_DIRECT_UNLESS_SHARED(flushBuffers, handle, transmit, receive);
  std::uint32_t owner = 0;
  if (!s.ownerHandle(handle, owner)) return s.callBroken_ ? kCallEndedStatus : kInvalidHandleStatus;
  return s.call(Operation::flushBuffers, owner, transmit, receive, nullptr, 0, bytes).status;
}

link::BridgeStatus SharingBridge::setTimeouts(void* context, std::uint32_t readMs,
                                              std::uint32_t writeMs) {
  SOLVIC_DIRECT_UNLESS_SHARED(setTimeouts, readMs, writeMs);
  s.timeoutsSet_ = true;
  s.readMs_ = readMs;
  s.writeMs_ = writeMs;
  return s.call(Operation::setTimeouts, readMs, writeMs, 0, nullptr, 0, bytes).status;
}

link::BridgeStatus SharingBridge::getTimeouts(void* context, std::uint32_t* readMs,
                                              std::uint32_t* writeMs) {
  SOLVIC_DIRECT_UNLESS_SHARED(getTimeouts, readMs, writeMs);
  const Outcome out = s.call(Operation::getTimeouts, 0, 0, 0, nullptr, 0, bytes);
  *readMs = out.x;
  *writeMs = out.y;
  return out.status;
}

link::BridgeStatus SharingBridge::checkRxQueue(void* context, link::BridgeHandle handle,
                                               std::uint32_t* waiting, std::uint32_t* queueStatus) {
  SOLVIC_DIRECT_UNLESS_SHARED(checkRxQueue, handle, waiting, queueStatus);
  *waiting = 0;
  std::uint32_t owner = 0;
  if (!s.ownerHandle(handle, owner)) return s.callBroken_ ? kCallEndedStatus : kInvalidHandleStatus;
  const Outcome out = s.call(Operation::checkRxQueue, owner, 0, 0, nullptr, 0, bytes);
  *waiting = out.x;
  *queueStatus = out.y;
  return out.status;
}

#undef SOLVIC_DIRECT_UNLESS_SHARED

}  // namespace solvic::share
