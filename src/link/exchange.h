// One request/response transaction over the open bridge handle.
#pragma once

#include <array>
#include <cstdint>

#include "link/device_link.h"

namespace solvic::link {

// Every buffer that receives an answer holds this many bytes; the read always
// asks for all of them.
inline constexpr std::uint32_t kResponseSize = 64;
using Response = std::array<std::uint8_t, kResponseSize>;

// How long the unit has to start answering, counted from the start of the
// exchange, and the bridge time-out of the phase that is under way.
inline constexpr std::uint32_t kAnswerWindowMs = 4000;
inline constexpr std::uint32_t kPhaseTimeoutMs = 4000;

// Writes `frameLength` bytes of `frame`, waits until the unit has started to
// answer, and reads the answer into `response` (its first n bytes, n being
// what the read delivered). True when at least `minimumLength` bytes came
// back. The bridge time-outs are the same afterwards as before, on every
// path. Needs an open connection; prints nothing.
bool exchange(DeviceLink& link, Response& response, const std::uint8_t* frame,
              std::uint32_t minimumLength, std::uint32_t frameLength) noexcept;

}  // namespace solvic::link
