// Sending a write request and judging its answer by the echo rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/frames.h"

namespace solvic::protocol {

// Exchanges one write request over the open connection. True when the unit
// answered and its echo byte repeats the command code, which every request
// frame carries in byte 2.
inline bool writeAcknowledged(link::DeviceLink& link, const std::uint8_t* frame,
                              std::uint32_t frameLength) noexcept {
  Response response{};
  return link::exchange(link, response, frame, kWriteAnswerLength, frameLength) &&
         echoes(response, frame[2]);
}

// What became of a write request sent over a connection of its own.
enum class WriteOutcome {
  notOpened,        // the unit could not be opened; nothing was sent
  acknowledged,     // the unit echoed the command code
  notAcknowledged,  // no answer, a short one, or another echo byte
};

// Opens the connection, exchanges one write request and releases the
// connection again. Prints nothing: the caller has its own messages.
inline WriteOutcome sendWriteRequest(link::DeviceLink& link, const std::uint8_t* frame,
                                     std::uint32_t frameLength) noexcept {
  link::ConnectionScope scope(link);
  if (!scope.isOpen()) return WriteOutcome::notOpened;
  return writeAcknowledged(link, frame, frameLength) ? WriteOutcome::acknowledged
                                                     : WriteOutcome::notAcknowledged;
}

// As sendWriteRequest, and tells the caller's user what happened: prints
// `notAcknowledged` when the request went out but was not acknowledged, and
// `acknowledged` (unless empty) when it was. True when acknowledged.
inline bool sendAndReport(link::DeviceLink& link, const std::uint8_t* frame,
                          std::uint32_t frameLength, std::string_view notAcknowledged,
                          std::string_view acknowledged = {}) noexcept {
  const WriteOutcome outcome = sendWriteRequest(link, frame, frameLength);
  if (outcome == WriteOutcome::notAcknowledged) link.print(notAcknowledged);
  if (outcome == WriteOutcome::acknowledged && !acknowledged.empty()) link.print(acknowledged);
  return outcome == WriteOutcome::acknowledged;
}

}  // namespace solvic::protocol
