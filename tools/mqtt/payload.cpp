/*
 * Turns the text of a command into a checked setting value, and a value back into the text of its
 * state topic. Both parse functions pass checkShape first, then compare the payload in lower case
 * with what the entity takes, and write `reason` whenever they refuse. componentOf decides from
 * the row alone which form applies, so the parsing and the list of expected values in a refusal
 * agree. Nothing is kept between calls.
 */
#include "mqtt/payload.h"

#include <algorithm>

namespace solvic::cli::mqtt {
namespace {

// ASCII letters only, whatever the locale; bytes outside A to Z, negative ones included, come back
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

bool isWordOrNumberChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '+';
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The checks every command payload passes before its meaning is looked at:
// size, and one plain token (no JSON, no quotes, no white space inside or
// around it: "ON\n" from `echo ON | mosquitto_pub -s` is refused, not guessed at).
bool checkShape(std::string_view payload, std::size_t fullSize, std::string& reason) {
  // Tests the size as received, not payload.size(): the text may have been cut, and what is left
  // of a long one could read as a valid word. 64 bytes pass, 65 do not.
  if (fullSize > kMaxPayloadBytes) {
    reason = "payload of " + std::to_string(fullSize) + " bytes is longer than " +
             std::to_string(kMaxPayloadBytes);
    return false;
  }
  // The character check further down would refuse white space too; testing it here gives the
  // sender a reason that says what to change. The empty() test must come first, as front() needs a
  // character.
  if (!payload.empty() && (isWhiteSpace(payload.front()) || isWhiteSpace(payload.back()))) {
    reason = "white space around the payload '" + printablePayload(payload) +
             "' (send the word or number alone)";
    return false;
  }
  if (payload.empty()) {
    reason = "empty payload";
    return false;
  }
  if (payload.front() == '{' || payload.front() == '[' || payload.front() == '"') {
    reason = "expected a plain word or number, not JSON";
    return false;
  }
  // The signs are let through for numbers, but '.' is not, so "1.5" is refused here, before any
  // number is parsed.
  if (!std::all_of(payload.begin(), payload.end(), isWordOrNumberChar)) {
    reason = "expected a plain word or number, got '" + printablePayload(payload) + "'";
    return false;
  }
  return true;
}

std::string expectedValues(const SettingRow& row) {
  switch (componentOf(row)) {
    case Component::Switch:
      return "ON or OFF";
    case Component::Select: {
      std::string text;
      for (const auto& word : row.words) {
        if (!text.empty()) text += ", ";
        text += word.word;
      }
      return "one of " + text;
    }
    case Component::Number:
      break;
  }
  return "a whole number from " + std::to_string(row.minimum) + " to " +
         std::to_string(row.maximum);
}

}  // namespace

// The switch test must come first: a switch's row has words too and would otherwise count as a
// select.
Component componentOf(const SettingRow& row) {
  if (row.isSwitch()) return Component::Switch;
  if (!row.words.empty()) return Component::Select;
  return Component::Number;
}

std::string_view componentName(Component component) {
  switch (component) {
    case Component::Switch:
      return "switch";
    case Component::Select:
      return "select";
    case Component::Number:
      return "number";
  }
  return "sensor";
}

std::optional<std::int32_t> parseSettingPayload(const SettingRow& row, std::string_view payload,
                                                std::size_t fullSize, std::string& reason) {
  if (!checkShape(payload, fullSize, reason)) return std::nullopt;
  const std::string word = lowered(payload);
  // A switch or a select takes its words only, as Home Assistant sends them:
  // its state is then always one of the options it shows.
  if (componentOf(row) != Component::Number) {
    // Only the payload was lowered, so a word in the table is matched only if it stands there in
    // lower case.
    for (const auto& entry : row.words) {
      if (entry.word == word) return entry.value;
    }
  } else if (auto value = parseSettingValue(row, word)) {
    // A number that parses but lies outside the row's range falls through to the refusal below:
    // with a range of 0 to 10, "11" is reported as unknown together with that range.
    if (*value >= row.minimum && *value <= row.maximum) return value;
  }
  reason = "unknown value '" + printablePayload(payload) + "' for " + std::string(row.name) +
           " (expected " + expectedValues(row) + ")";
  return std::nullopt;
}

bool parsePressPayload(std::string_view payload, std::size_t fullSize, std::string& reason) {
  if (!checkShape(payload, fullSize, reason)) return false;
  // Compared in lower case, so "press" and "Press" count as well as "PRESS".
  if (lowered(payload) == "press") return true;
  reason = "unknown value '" + printablePayload(payload) + "' for hot-plug (expected PRESS)";
  return false;
}

std::string statePayload(const SettingRow& row, std::int32_t value) {
  for (const auto& entry : row.words) {
    if (entry.value == value) {
      // On a switch each word other than "on" gives OFF. A select gives the word as the table
      // spells it, and a value that has no word leaves the loop and is shown as a number.
      return row.isSwitch() ? lowered(entry.word) == "on" ? "ON" : "OFF" : std::string(entry.word);
    }
  }
  return std::to_string(value);
}

std::string printablePayload(std::string_view payload) {
  constexpr std::size_t kShown = 32;
  std::string text;
  for (char c : payload.substr(0, kShown)) {
    text += (c >= 0x20 && c <= 0x7E) ? c : '?';
  }
  if (payload.size() > kShown) text += "...";
  return text;
}

}  // namespace solvic::cli::mqtt
