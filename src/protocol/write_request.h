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

// Opens the connection, exchanges one write request, tells the caller's user
// what happened and releases the connection again: prints `notAcknowledged`
// when the request went out but was not acknowledged, and `acknowledged`
// (unless empty) when it was, before the connection is released, as every
// operation does. True when acknowledged.
inline bool sendAndReport(link::DeviceLink& link, const std::uint8_t* frame,
                          std::uint32_t frameLength, std::string_view notAcknowledged,
                          std::string_view acknowledged = {}) noexcept {
  link::ConnectionScope scope(link);
  if (!scope.isOpen()) return false;
  const bool answered = writeAcknowledged(link, frame, frameLength);
  if (!answered) link.print(notAcknowledged);
  if (answered && !acknowledged.empty()) link.print(acknowledged);
  return answered;
}

}  // namespace solvic::protocol
