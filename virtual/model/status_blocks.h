// The data of every block that the unit answers a read request with, built
// from its state. Each function returns the block's data window (what follows
// the echo byte and the second byte of the answer); virtual/README.md gives
// the layout byte by byte.
#pragma once

#include <cstdint>
#include <optional>

#include "model/bytes.h"
#include "model/unit_state.h"

namespace solvic::virtual_unit {

// Selectors of the read-block request.
namespace selector {
inline constexpr std::uint8_t kVersion = 0;
inline constexpr std::uint8_t kRx0Status = 1;
inline constexpr std::uint8_t kRx1Status = 2;
inline constexpr std::uint8_t kRx0Audio = 3;
inline constexpr std::uint8_t kRx1Audio = 4;
inline constexpr std::uint8_t kTx0Status = 5;
inline constexpr std::uint8_t kTx1Status = 6;
inline constexpr std::uint8_t kTx0Sink = 7;
inline constexpr std::uint8_t kTx1Sink = 8;
inline constexpr std::uint8_t kSpdInfoFrame = 0x11;
inline constexpr std::uint8_t kAviInfoFrame = 0x12;
inline constexpr std::uint8_t kAudioInfoFrame = 0x13;
inline constexpr std::uint8_t kHdrInfoFrame = 0x14;
inline constexpr std::uint8_t kHvsInfoFrame = 0x15;
inline constexpr std::uint8_t kVsiInfoFrame = 0x16;
}  // namespace selector

// Size of the data window of the general and port status blocks.
inline constexpr std::size_t kStatusDataSize = 62;

Bytes generalStatus(const UnitState& state);

// The data of read-block selector `selector`, or nothing for a selector that
// the unit does not know. Info-frames come with a correct checksum.
std::optional<Bytes> blockData(const UnitState& state, std::uint8_t selector);

}  // namespace solvic::virtual_unit
