#include "link/exchange.h"

#include <cstring>

#include "link/failure.h"

namespace solvic::link {
namespace {

constexpr std::uint8_t kFlushTransmit = 1;
constexpr std::uint8_t kFlushReceive = 1;

// Every request frame carries its command code in byte 2.
constexpr std::uint32_t kCommandByte = 2;

// Runs `call` with the given time-outs in force and puts the earlier ones back
// right after it, whatever it reported. When the earlier time-outs could not
// be read there is nothing to put back: the bridge keeps the time-outs set
// here rather than values that were never read (0/0 would mean "wait
// forever" to many bridges).
template <typename Call>
BridgeStatus withTimeouts(const Bridge& usb, std::uint32_t readMs, std::uint32_t writeMs,
                          Call call) noexcept {
  std::uint32_t savedRead = 0;
  std::uint32_t savedWrite = 0;
  const bool saved = usb.getTimeouts(savedRead, savedWrite) == kBridgeOk;
  usb.setTimeouts(readMs, writeMs);
  const BridgeStatus status = call();
  if (saved) usb.setTimeouts(savedRead, savedWrite);
  return status;
}

// Ends the sentence of a failure that an unplugged unit explains when the
// connection is held open: its handle stays dead until usbClose().
void endSentence(FailureText& text, const DeviceLink& link) noexcept {
  if (link.connection().keepOpen) {
    text.text(
        "; the connection is held open, so if the unit was unplugged call usbClose() and "
        "then usbOpen()");
  }
  text.text(".");
}

// The gentle answer wait: sleeps `intervalUs` between two queries, but never
// beyond the end of the window, which stays where it is.
void pauseBetweenQueries(const DeviceLink& link, std::uint32_t start,
                         std::uint32_t intervalUs) noexcept {
  const auto elapsed = static_cast<std::uint32_t>(link.tickMs() - start);
  if (elapsed >= kAnswerWindowMs) return;
  const std::uint64_t remainingUs = std::uint64_t{kAnswerWindowMs - elapsed} * 1000u;
  link.sleepUs(intervalUs < remainingUs ? intervalUs : static_cast<std::uint32_t>(remainingUs));
}

}  // namespace

bool exchange(DeviceLink& link, Response& response, const std::uint8_t* frame,
              std::uint32_t minimumLength, std::uint32_t frameLength) noexcept {
  const std::uint32_t start = link.tickMs();
  const Bridge usb = link.bridge();
  const BridgeHandle handle = link.handle();
  const std::uint8_t command = frameLength > kCommandByte ? frame[kCommandByte] : 0;

  usb.flushBuffers(handle, kFlushTransmit, kFlushReceive);

  const BridgeStatus written = withTimeouts(usb, 0, kPhaseTimeoutMs, [&] {
    std::uint32_t count = 0;
    return usb.write(handle, frame, frameLength, count);
  });
  if (written != kBridgeOk) {
    FailureText& text = fail(SOLVIC_FAILURE_WRITE)
                            .text("The bridge could not write request ")
                            .hex(command)
                            .text(" (bridge status ")
                            .status(written)
                            .text(")");
    endSentence(text, link);
    return false;
  }

  // Busy poll by default: the unit answers within a few milliseconds, and the
  // window is measured from the start, so a slow write leaves less time to
  // wait. The gentle wait sleeps between the queries instead.
  const std::uint32_t intervalUs = link.answerWaitUs();
  BridgeStatus queryStatus = kBridgeOk;
  std::uint32_t waiting = 0;
  while (static_cast<std::uint32_t>(link.tickMs() - start) < kAnswerWindowMs) {
    std::uint32_t queueStatus = 0;
    const BridgeStatus queried = usb.checkRxQueue(handle, waiting, queueStatus);
    if (queried != kBridgeOk) queryStatus = queried;
    if (waiting >= 1) break;
    if (intervalUs != 0) pauseBetweenQueries(link, start, intervalUs);
  }
  if (queryStatus != kBridgeOk) {
    FailureText& text = fail(SOLVIC_FAILURE_READ)
                            .text(
                                "The bridge's receive-queue query failed while waiting for the "
                                "answer to request ")
                            .hex(command)
                            .text(" (bridge status ")
                            .status(queryStatus)
                            .text(")");
    endSentence(text, link);
    return false;
  }
  if (waiting == 0) {
    FailureText& text = fail(SOLVIC_FAILURE_NO_ANSWER)
                            .text("The unit did not answer request ")
                            .hex(command)
                            .text(" within ")
                            .decimal(kAnswerWindowMs)
                            .text(" ms");
    endSentence(text, link);
    return false;
  }

  std::uint8_t received[kResponseSize];
  std::uint32_t got = 0;
  const BridgeStatus read = withTimeouts(
      usb, kPhaseTimeoutMs, 0, [&] { return usb.read(handle, received, kResponseSize, got); });
  // A bridge that claims more than it was asked for is not believed.
  if (got > kResponseSize) got = kResponseSize;
  std::memcpy(response.data(), received, got);

  if (read != kBridgeOk) {
    FailureText& text = fail(SOLVIC_FAILURE_READ)
                            .text("The bridge could not read the answer to request ")
                            .hex(command)
                            .text(" (bridge status ")
                            .status(read)
                            .text(")");
    endSentence(text, link);
    return false;
  }
  if (got < minimumLength) {
    fail(SOLVIC_FAILURE_SHORT_ANSWER)
        .text("The answer to request ")
        .hex(command)
        .text(" was ")
        .decimal(got)
        .text(got == 1 ? " byte long where " : " bytes long where ")
        .decimal(minimumLength)
        .text(" were needed.");
    return false;
  }
  return true;
}

}  // namespace solvic::link
