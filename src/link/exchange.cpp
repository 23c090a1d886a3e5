#include "link/exchange.h"

#include <cstring>

namespace solvic::link {
namespace {

constexpr std::uint8_t kFlushTransmit = 1;
constexpr std::uint8_t kFlushReceive = 1;

// Runs `call` with the given time-outs in force and puts the earlier ones back
// right after it, whatever it reported.
template <typename Call>
BridgeStatus withTimeouts(const Bridge& usb, std::uint32_t readMs, std::uint32_t writeMs,
                          Call call) noexcept {
  std::uint32_t savedRead = 0;
  std::uint32_t savedWrite = 0;
  usb.getTimeouts(savedRead, savedWrite);
  usb.setTimeouts(readMs, writeMs);
  const BridgeStatus status = call();
  usb.setTimeouts(savedRead, savedWrite);
  return status;
}

}  // namespace

bool exchange(DeviceLink& link, Response& response, const std::uint8_t* frame,
              std::uint32_t minimumLength, std::uint32_t frameLength) noexcept {
  const std::uint32_t start = link.tickMs();
  const Bridge usb = link.bridge();
  const BridgeHandle handle = link.handle();

  usb.flushBuffers(handle, kFlushTransmit, kFlushReceive);

  const BridgeStatus written = withTimeouts(usb, 0, kPhaseTimeoutMs, [&] {
    std::uint32_t count = 0;
    return usb.write(handle, frame, frameLength, count);
  });
  if (written != kBridgeOk) return false;

  // Busy poll: the unit answers within a few milliseconds, and the window is
  // measured from the start, so a slow write leaves less time to wait.
  bool queryFailed = false;
  std::uint32_t waiting = 0;
  while (static_cast<std::uint32_t>(link.tickMs() - start) < kAnswerWindowMs) {
    std::uint32_t queueStatus = 0;
    if (usb.checkRxQueue(handle, waiting, queueStatus) != kBridgeOk) queryFailed = true;
    if (waiting >= 1) break;
  }
  if (queryFailed || waiting == 0) return false;

  std::uint8_t received[kResponseSize];
  std::uint32_t got = 0;
  const BridgeStatus read = withTimeouts(usb, kPhaseTimeoutMs, 0, [&] {
    return usb.read(handle, received, kResponseSize, got);
  });
  // A bridge that claims more than it was asked for is not believed.
  if (got > kResponseSize) got = kResponseSize;
  std::memcpy(response.data(), received, got);

  return read == kBridgeOk && got >= minimumLength;
}

}  // namespace solvic::link
