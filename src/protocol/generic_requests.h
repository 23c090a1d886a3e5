// The three requests on which the setting commands and the readers rest.
#pragma once

#include <cstdint>

#include "protocol/frames.h"

namespace solvic::protocol {

// Sends one byte-sized setting. True when the unit acknowledged it; prints
// kErrorWriting when it did not.
bool setParameter(link::DeviceLink& link, std::uint8_t parameterId, std::uint8_t value) noexcept;

// Reads block `selector`, asking for `length` bytes, into `response` (echo
// byte included). True when at least `length` bytes with the right echo came
// back; prints kErrorReading when not.
bool readBlock(link::DeviceLink& link, std::uint8_t selector, std::uint8_t length,
               Response& response) noexcept;

// Reads the unit's 64-byte status into `response`. As readBlock.
bool readStatus(link::DeviceLink& link, Response& response) noexcept;

}  // namespace solvic::protocol
