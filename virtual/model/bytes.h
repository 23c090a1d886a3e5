// Byte strings as the model passes them around, and the one checksum rule that
// EDID blocks and info-frames share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace solvic::virtual_unit {

using Bytes = std::vector<std::uint8_t>;

// The byte that makes the sum of `count` bytes at `data`, plus itself, 0 mod
// 256 (the byte it is to replace must not be among them, or must be 0).
inline std::uint8_t balancingChecksum(const std::uint8_t* data, std::size_t count) {
  const unsigned sum = std::accumulate(data, data + count, 0u);
  return static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
}

// True when the bytes add up to 0 mod 256.
inline bool sumsToZero(const std::uint8_t* data, std::size_t count) {
  return (std::accumulate(data, data + count, 0u) & 0xFFu) == 0;
}

}  // namespace solvic::virtual_unit
