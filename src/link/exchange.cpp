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

// The longest sleep that still ends within the window, which stays where it
// is; 0 once the window is over.
std::uint32_t withinWindow(const DeviceLink& link, std::uint32_t start,
                           std::uint32_t sleepUs) noexcept {
  const auto elapsed = static_cast<std::uint32_t>(link.tickMs() - start);
  if (elapsed >= kAnswerWindowMs) return 0;
  const std::uint64_t remainingUs = std::uint64_t{kAnswerWindowMs - elapsed} * 1000u;
  return sleepUs < remainingUs ? sleepUs : static_cast<std::uint32_t>(remainingUs);
}

// The gentle answer wait of one exchange: sleeps between the queries as the
// learned answer times say, and teaches them the time of this answer. On a
// platform without a microsecond clock it sleeps the caller's interval
// between every two queries.
class GentleWait {
 public:
  GentleWait(DeviceLink& link, std::uint32_t start, std::uint8_t command,
             std::uint32_t intervalUs) noexcept
      : link_(link),
        start_(start),
        command_(command),
        intervalUs_(intervalUs),
        timed_(link.hasFineClock()),
        begunUs_(timed_ ? link.nowUs() : 0) {}

  // After a query that found nothing waiting.
  void pause() noexcept {
    if (!timed_) {
      const std::uint32_t wanted = withinWindow(link_, start_, intervalUs_);
      if (wanted != 0) link_.sleepUs(wanted);
      return;
    }
    const std::uint64_t now = link_.nowUs();
    emptyUs_ = now - begunUs_;
    const std::uint32_t wanted =
        withinWindow(link_, start_, link_.pacing().pauseUs(command_, emptyUs_, intervalUs_));
    if (wanted == 0 || !link_.sleepUs(wanted)) return;
    link_.pacing().slept(wanted, link_.nowUs() - now);
  }

  // After the query that found the answer waiting.
  void answered() noexcept {
    if (timed_) link_.pacing().answered(command_, emptyUs_, link_.nowUs() - begunUs_);
  }

 private:
  DeviceLink& link_;
  const std::uint32_t start_;
  const std::uint8_t command_;
  const std::uint32_t intervalUs_;
  const bool timed_;
  const std::uint64_t begunUs_;
  std::uint64_t emptyUs_ = 0;
};

// The answer wait. Busy poll by default: the unit answers within a few
// milliseconds, and the window is measured from the start, so a slow write
// leaves less time to wait. The gentle wait sleeps between the queries.
template <typename Pause>
std::uint32_t awaitAnswer(const DeviceLink& link, const Bridge& usb, BridgeHandle handle,
                          std::uint32_t start, BridgeStatus& queryStatus, Pause pause) noexcept {
  std::uint32_t waiting = 0;
  while (static_cast<std::uint32_t>(link.tickMs() - start) < kAnswerWindowMs) {
    std::uint32_t queueStatus = 0;
    const BridgeStatus queried = usb.checkRxQueue(handle, waiting, queueStatus);
    if (queried != kBridgeOk) queryStatus = queried;
    if (waiting >= 1) break;
    pause();
  }
  return waiting;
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

  const std::uint32_t intervalUs = link.answerWaitUs();
  BridgeStatus queryStatus = kBridgeOk;
  std::uint32_t waiting = 0;
  if (intervalUs == 0) {
    waiting = awaitAnswer(link, usb, handle, start, queryStatus, [] {});
  } else {
    GentleWait gentle(link, start, command, intervalUs);
    waiting = awaitAnswer(link, usb, handle, start, queryStatus, [&] { gentle.pause(); });
    if (waiting >= 1) gentle.answered();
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
