/*
 * Turns typed text into a number within bounds or refuses it, and wraps both parsers as CLI11
 * validators. A parser answers nullopt for malformed and out-of-range text alike; the validator
 * then builds one message from the quoted input and the range. An empty string from a validator
 * means the value is accepted.
 */
#include "common/number_check.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace solvic::cli {
namespace {

// Longer than any number of seconds in range, short enough to quote whole.
constexpr std::size_t kMaxDecimalLength = 32;

std::string shortest(double value) {
  char text[32] = {};
  // to_chars writes no closing NUL, so the string is built from the range up to `end`.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min,
                                             std::int64_t max, bool hexToo) {
  int base = 10;
  // A bare "0x" fails the size test and stays decimal: from_chars then stops at the x and the text
  // is refused. "0x1F" is read as "1F" in base 16, giving 31.
  if (hexToo && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars takes a minus sign; no number here has one. Any number of
  // leading zeros is taken, as the library and the drop-in take them.
  if (text.empty() || text[0] == '-') return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value, base);
  // from_chars stops quietly at the first character that is no digit, so "12a" is caught by `next
  // != end`; a value too large for 64 bits comes back as an error.
  if (error != std::errc() || next != end || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> parseDecimalNumber(std::string_view text, double min, double max) {
  if (text.empty() || text.size() > kMaxDecimalLength) return std::nullopt;
  bool point = false;
  bool digit = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone "." gets through the loop, so at least one digit is required here.
  if (!digit) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value);
  // The grammar above lets no NaN through; the finite check keeps it so.
  if (error != std::errc() || next != end || !std::isfinite(value) || !(value >= min) ||
      !(value <= max))
    return std::nullopt;
  return value;
}

std::string rangeText(double min, double max) { return shortest(min) + " to " + shortest(max); }

CLI::Validator wholeNumberFrom(std::int64_t min, std::int64_t max) {
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& given) -> std::string {
        const std::optional<std::int64_t> value = parseWholeNumber(given, min, max, true);
        if (!value) return "'" + quotedForMessage(given) + "' is not a whole number from " + range;
        // "0x10" becomes "16" and "010" becomes "10".
        given = std::to_string(*value);
        return {};
      },
      "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

CLI::Validator secondsFrom(double min, double max) {
  return CLI::Validator(
      [min, max](std::string& given) -> std::string {
        if (parseDecimalNumber(given, min, max)) return {};
        return "'" + quotedForMessage(given) + "' is not a number of seconds from " +
               rangeText(min, max);
      },
      "FLOAT in [" + shortest(min) + " - " + shortest(max) + "]");
}

std::string quotedForMessage(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text.substr(0, limit)) {
    // Unsigned, so that a byte such as 0xE9 prints as \xE9 and not sign-extended where char is
    // signed.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[5] = {};
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  // `limit` counts input bytes, not output: an escaped byte takes four characters.
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace solvic::cli
