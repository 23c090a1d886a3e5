// The shape of requests and answers, and every command code the library sends.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/exchange.h"
#include "link/failure.h"

namespace solvic::protocol {

using link::Response;

// Byte 0 of every request.
inline constexpr std::uint8_t kWriteRequest = 0x10;
inline constexpr std::uint8_t kReadRequest = 0x11;

// Every write request counts as answered with these many bytes.
inline constexpr std::uint32_t kWriteAnswerLength = 2;

// Answers carry read data from this byte on; byte 0 is the echo byte.
inline constexpr std::size_t kDataOffset = 2;

namespace command {
inline constexpr std::uint8_t kParameter = 0xE0;  // set parameter (write), read block (read)
inline constexpr std::uint8_t kStatus = 0xE1;
inline constexpr std::uint8_t kEdidChunk = 0xB0;  // also the EDID block read
inline constexpr std::uint8_t kEdidCommit = 0xB1;
inline constexpr std::uint8_t kEdidSelectTx = 0xB5;  // + which
inline constexpr std::uint8_t kEdidSelectRx = 0xB7;  // + which
inline constexpr std::uint8_t kHdrInfoFrame = 0xE5;
inline constexpr std::uint8_t kAviInfoFrame = 0xE6;
inline constexpr std::uint8_t kScalerPort = 0xE7;
inline constexpr std::uint8_t kVsiInfoFrame = 0xE8;
inline constexpr std::uint8_t kCecMessage = 0xEA;
inline constexpr std::uint8_t kOsdParam = 0xEB;
inline constexpr std::uint8_t kOsdText = 0xEC;
}  // namespace command

// The echo rule: an exchange that succeeded is an answer only when its first
// byte repeats the command code that was sent.
// A wrong echo byte is the unit refusing the request, and is recorded as such.
inline bool echoes(const Response& response, std::uint8_t commandCode) noexcept {
  if (response[0] == commandCode) return true;
  link::fail(SOLVIC_FAILURE_REFUSED)
      .text("The unit refused request ")
      .hex(commandCode)
      .text(": its answer began with ")
      .hex(response[0])
      .text(" instead of ")
      .hex(commandCode)
      .text(".");
  return false;
}

// Messages of the generic requests.
inline constexpr std::string_view kErrorWriting = "Error Writing values\n";
inline constexpr std::string_view kErrorReading = "Error Reading values\n";

}  // namespace solvic::protocol
