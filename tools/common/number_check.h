// Numbers that the user types, in options and in environment variables:
// taken only when the whole text is a number and it lies in its range. Every
// option that takes a number checks it here, so that "nan", "inf", "1e3", " 5"
// or "010" never slip past a range check or become another number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class Validator;
}

namespace solvic::cli {

// A whole number from `min` to `max`, in decimal (leading zeros are decimal
// too), or in hex after 0x when `hexToo` is set; no sign, no space.
std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min,
                                             std::int64_t max, bool hexToo = false);

// A number such as 2, 0.5 or .25 from `min` to `max`: decimal digits and at
// most one point, nothing else (no sign, exponent, "nan" or "inf").
std::optional<double> parseDecimalNumber(std::string_view text, double min, double max);

// "0.01 to 3600", in the shortest decimal form of each end.
std::string rangeText(double min, double max);

// The check of an option that takes a whole number (decimal or 0x hex) from
// `min` to `max`; what the user gave is rewritten in decimal, so that the
// parser reads it as checked. Use with Option::transform.
CLI::Validator wholeNumberFrom(std::int64_t min, std::int64_t max);

// The check of an option that takes a number of seconds from `min` to `max`.
// Use with Option::transform.
CLI::Validator secondsFrom(double min, double max);

// `text` as a message may quote it: at most `limit` bytes, anything outside
// printable ASCII as \xNN.
std::string quotedForMessage(std::string_view text, std::size_t limit = 40);

}  // namespace solvic::cli
