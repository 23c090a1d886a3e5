/*
 * Turns fields of a parsed JSON object into checked C++ values. Each reader looks its key up
 * through member(), tests the JSON type before taking the value out, and checks size or range
 * last. No state is shared. A success leaves `reason` as it was, so callers must test the returned
 * optional, not the text.
 */
#include "serve/json_input.h"

#include <charconv>
#include <limits>

#include "common/decode/hex.h"

namespace solvic::cli::serve {
namespace {

// Appended rather than added: gcc 12 warns falsely (-Wrestrict) about
// "x" + std::string + "y".
std::string quoted(std::string_view key) {
  std::string text = "\"";
  text += key;
  text += '"';
  return text;
}

// The pointer leads into `body` and lasts only as long as that value stays in place. A key present
// with null yields a pointer to a null value, not nullptr, so it never gets a fallback.
const nlohmann::json* member(const nlohmann::json& body, std::string_view key) {
  auto found = body.find(std::string(key));
  return found == body.end() ? nullptr : &*found;
}

// std::from_chars takes no 0x prefix, so it is cut off here: "0x1F" becomes "1F" in base 16, which
// is 31. A bare "0x" stays decimal and fails at the x.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The end must be reached, or "12 " and "12abc" would pass as 12. A value past 64 bits sets
  // `error`.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> hexField(const nlohmann::json& body, std::string_view key,
                                                  std::size_t minimum, std::size_t maximum,
                                                  std::string& reason) {
  const nlohmann::json* value = member(body, key);
  if (value == nullptr || !value->is_string()) {
    reason = quoted(key) + " must be a string of hex digits";
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes = parseHex(value->get_ref<const std::string&>());
  if (!bytes) {
    reason = quoted(key) + " holds something other than hex digits";
    return std::nullopt;
  }
  // The limits count decoded bytes, not digits: "87011a" is 3.
  if (bytes->size() < minimum || bytes->size() > maximum) {
    reason = quoted(key) + " has " + std::to_string(bytes->size()) + " bytes; " +
             (minimum == maximum ? "exactly " + std::to_string(minimum)
                                 : std::to_string(minimum) + " to " + std::to_string(maximum)) +
             " are needed";
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::int64_t> integerField(const nlohmann::json& body, std::string_view key,
                                         std::int64_t minimum, std::int64_t maximum,
                                         std::optional<std::int64_t> fallback,
                                         std::string& reason) {
  const nlohmann::json* value = member(body, key);
  if (value == nullptr) {
    if (!fallback) reason = quoted(key) + " is missing";
    return fallback;
  }
  std::optional<std::int64_t> number;
  // A JSON number past the signed 64 bits (18446744073709551615) would
  // come out of get<std::int64_t>() as a small negative one.
  if (value->is_number_unsigned()) {
    // The parser stores 5 as unsigned and -5 as signed. is_number_integer() holds for both, so the
    // unsigned test has to come first.
    const auto whole = value->get<std::uint64_t>();
    if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      number = static_cast<std::int64_t>(whole);
  } else if (value->is_number_integer()) {
    number = value->get<std::int64_t>();
  } else if (value->is_string()) {
    number = parseInteger(value->get_ref<const std::string&>());
  }
  // `number` is still empty for a fraction, a boolean, null or unreadable text. Even 1.0 is
  // refused, being stored as floating point.
  if (!number || *number < minimum || *number > maximum) {
    reason = quoted(key) + " must be a whole number from " + std::to_string(minimum) + " to " +
             std::to_string(maximum);
    return std::nullopt;
  }
  return number;
}

std::optional<bool> switchField(const nlohmann::json& body, std::string_view key,
                                std::optional<bool> fallback, std::string& reason) {
  const nlohmann::json* value = member(body, key);
  if (value == nullptr) {
    if (!fallback) reason = quoted(key) + " is missing";
    return fallback;
  }
  if (value->is_boolean()) return value->get<bool>();
  // JSON comparison converts between number types, so without the integer test 1.0 would count as
  // 1.
  if (value->is_number_integer() && (*value == 0 || *value == 1)) return *value == 1;
  if (value->is_string() && (*value == "on" || *value == "off")) return *value == "on";
  reason = quoted(key) + " must be true, false, 1, 0, \"on\" or \"off\"";
  return std::nullopt;
}

std::optional<std::string> textField(const nlohmann::json& body, std::string_view key,
                                     std::size_t maximum, std::string& reason) {
  const nlohmann::json* value = member(body, key);
  if (value == nullptr || !value->is_string()) {
    reason = quoted(key) + " must be a string";
    return std::nullopt;
  }
  const std::string& text = value->get_ref<const std::string&>();
  // size() counts UTF-8 bytes, so one accented letter can use up two.
  if (text.size() > maximum) {
    reason = quoted(key) + " is longer than " + std::to_string(maximum) + " bytes";
    return std::nullopt;
  }
  return text;
}

}  // namespace solvic::cli::serve
