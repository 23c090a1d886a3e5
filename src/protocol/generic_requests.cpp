/*
 * Builds the frames for one setting, one block read and the status read, and passes each to a
 * shared helper with the shortest answer it accepts, the command code it must echo and the message
 * for failure. The helper holds the connection from before the exchange until after the message is
 * printed. When the connection cannot be opened, it returns false without printing that message.
 */
#include "protocol/generic_requests.h"

namespace solvic::protocol {
namespace {

// One request over a connection opened for it: true when the exchange
// succeeded and the echo byte is `echo`; prints `failure` otherwise.
bool request(link::DeviceLink& link, const std::uint8_t* frame, std::uint32_t frameLength,
             std::uint32_t minimumLength, std::uint8_t echo, std::string_view failure,
             Response& response) noexcept {
  link::ConnectionScope scope(link);
  if (!scope.isOpen()) return false;
  // The echo is looked at only after a successful exchange, so a failed exchange is not also
  // recorded as a refusal.
  const bool answered = link::exchange(link, response, frame, minimumLength, frameLength) &&
                        echoes(response, echo);
  if (!answered) link.print(failure);
  return answered;
}

}  // namespace

bool setParameter(link::DeviceLink& link, std::uint8_t parameterId, std::uint8_t value) noexcept {
  const std::uint8_t frame[] = {kWriteRequest, 0x04, command::kParameter, parameterId, value};
  Response response{};
  return request(link, frame, sizeof frame, kWriteAnswerLength, command::kParameter,
                 kErrorWriting, response);
}

bool readBlock(link::DeviceLink& link, std::uint8_t selector, std::uint8_t length,
               Response& response) noexcept {
  const std::uint8_t frame[] = {kReadRequest, length, command::kParameter, selector};
  return request(link, frame, sizeof frame, length, command::kParameter, kErrorReading, response);
}

bool readStatus(link::DeviceLink& link, Response& response) noexcept {
  constexpr std::uint8_t kStatusLength = 0x40;
  const std::uint8_t frame[] = {kReadRequest, kStatusLength, command::kStatus};
  return request(link, frame, sizeof frame, kStatusLength, command::kStatus, kErrorReading,
                 response);
}

}  // namespace solvic::protocol
