// How a setting command turns its argument into the value byte it sends.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace solvic::api {

struct ValueRule {
  enum class Kind {
    LowByte,    // the argument's low 8 bits, whatever the value
    RefuseOne,  // as LowByte, but the whole value 1 is refused
    Mapped,     // an index into `map`; an index beyond it is refused
  };
  Kind kind;
  std::span<const std::uint8_t> map{};
};

inline constexpr ValueRule kLowByte{ValueRule::Kind::LowByte};
inline constexpr ValueRule kRefuseOne{ValueRule::Kind::RefuseOne};

// The value byte of each automatic 4K preset, by preset index.
inline constexpr std::array<std::uint8_t, 4> kPreset4k30Values{8, 0, 3, 2};
inline constexpr std::array<std::uint8_t, 4> kPreset4k60Values{8, 4, 6, 7};
inline constexpr std::array<std::uint8_t, 5> kPreset4k60HdrValues{8, 4, 5, 6, 7};

inline constexpr ValueRule kPreset4k30{ValueRule::Kind::Mapped, kPreset4k30Values};
inline constexpr ValueRule kPreset4k60{ValueRule::Kind::Mapped, kPreset4k60Values};
inline constexpr ValueRule kPreset4k60Hdr{ValueRule::Kind::Mapped, kPreset4k60HdrValues};

// Sends setting `parameterId` with the value byte that `rule` makes of
// `argument`. A refused argument returns false with nothing sent or printed.
bool applySetting(std::uint8_t parameterId, const ValueRule& rule, std::int32_t argument) noexcept;

}  // namespace solvic::api
