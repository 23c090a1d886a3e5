// The unit's side of the request protocol: it takes one request frame, carries
// it out on the unit's state and says what the unit answers.
//
// Every request gets an answer. A request that the unit cannot carry out (a
// frame too short or too long, an unknown request kind, command code,
// parameter id or selector, a length byte or frame length that does not fit
// the command, a wrong tag, a value out of range) is refused with the two
// bytes kRefusalEcho and the reason: 0xFF is no command code, so the host's
// echo check fails at once instead of waiting for an answer that never comes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/bytes.h"
#include "model/unit_state.h"

namespace solvic::virtual_unit {

inline constexpr std::uint8_t kRefusalEcho = 0xFF;
inline constexpr std::size_t kMaxFrameSize = 64;
inline constexpr std::size_t kMaxOsdTextLength = 40;

// The second byte of a refusal.
enum class Refusal : std::uint8_t {
  BadFrame = 1,          // shorter than 3 bytes, longer than 64, or byte 0 not 0x10/0x11
  UnknownCommand = 2,    // no such command code for this request kind
  BadLength = 3,         // length byte or frame length wrong for the command
  UnknownParameter = 4,  // parameter id or read-block selector unknown
  BadTag = 5,            // the ASCII tag does not belong to the command
  OutOfRange = 6,        // EDID target or offset, payload count, text length
  IncompleteEdid = 7,    // commit before all 32 chunks of the target arrived
};

struct FirmwareReply {
  Bytes answer;
  bool stateChanged = false;  // something worth keeping changed
};

class Firmware {
 public:
  explicit Firmware(UnitState& state) : state_(state) {}

  FirmwareReply handle(const std::uint8_t* frame, std::size_t length);

 private:
  FirmwareReply write(const std::uint8_t* frame, std::size_t length);
  FirmwareReply read(const std::uint8_t* frame, std::size_t length);
  FirmwareReply setParameter(const std::uint8_t* frame);
  FirmwareReply edidChunk(const std::uint8_t* frame);
  FirmwareReply edidCommit(const std::uint8_t* frame);
  FirmwareReply tagged(const std::uint8_t* frame, std::size_t length);
  FirmwareReply scalerPort(const std::uint8_t* frame);
  FirmwareReply osdParameters(const std::uint8_t* frame);
  FirmwareReply osdText(const std::uint8_t* frame, std::size_t length);

  UnitState& state_;
};

}  // namespace solvic::virtual_unit
