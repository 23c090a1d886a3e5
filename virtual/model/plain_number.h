// The numbers of the drop-in's environment variables: decimal digits only,
// leading zeros allowed, no sign or space, up to a largest value. The tools
// check the same variables by the same rule, so what they take the drop-in
// takes, and what they refuse it ignores.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace solvic::virtual_unit {

inline std::optional<std::uint32_t> plainNumber(std::string_view text, std::uint32_t most) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > most) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace solvic::virtual_unit
