// What the unit API's files share and no one else needs: a JSON list of
// numbers checked against the ranges the exports of several values accept
// (the scaler ports and the OSD parameters).
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace solvic::cli::serve::unit_api_support {

// The largest value of each argument, by kind: P port value, R resolution,
// C CS code, D DC code (the ranges the scaler exports check), B a byte, W a
// 16-bit value.
inline int maximumOf(char kind) {
  switch (kind) {
    case 'P':
      return 255;
    case 'R':
      return 1;
    case 'C':
      return 8;
    case 'D':
      return 4;
    case 'B':
      return 255;
    default:
      return 0xFFFF;  // 'W'
  }
}

// `body["values"]` as numbers of the given kinds, or nothing with `reason`.
template <std::size_t N>
std::optional<std::array<int, N>> valueList(const nlohmann::json& body, std::string_view kinds,
                                            std::string& reason) {
  auto values = body.find("values");
  if (values == body.end() || !values->is_array() || values->size() != N) {
    reason = "\"values\" must be a list of " + std::to_string(N) + " whole numbers";
    return std::nullopt;
  }
  std::array<int, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const nlohmann::json& v = (*values)[i];
    const int maximum = maximumOf(kinds[i]);
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > maximum) {
      reason = "value " + std::to_string(i + 1) + " must be a whole number from 0 to " +
               std::to_string(maximum);
      return std::nullopt;
    }
    out[i] = v.get<int>();
  }
  return out;
}

}  // namespace solvic::cli::serve::unit_api_support
