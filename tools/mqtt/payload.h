// What a command payload may be, and what a state payload says. A payload is
// checked here completely, so that nothing malformed reaches the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/settings_table.h"

namespace solvic::cli::mqtt {

// Longer payloads are refused unread: every valid one is a short word.
inline constexpr std::size_t kMaxPayloadBytes = 64;

// How Home Assistant shows a setting row.
enum class Component { Switch, Select, Number };
Component componentOf(const SettingRow& row);
std::string_view componentName(Component component);  // "switch", "select", "number"

// The value a payload asks `row` to take. ON and OFF (in any case) for
// switches, one of the options (in any case) for selects, a whole number
// inside the row's range for numbers; nothing around it. `fullSize` is the
// payload's size as received, which may exceed what was kept of it. Nothing,
// with `reason`, for anything else.
std::optional<std::int32_t> parseSettingPayload(const SettingRow& row, std::string_view payload,
                                                std::size_t fullSize, std::string& reason);

// The hot-plug button takes PRESS only.
bool parsePressPayload(std::string_view payload, std::size_t fullSize, std::string& reason);

// What the state topic shows for `value`: ON/OFF, the value's word, or the number.
std::string statePayload(const SettingRow& row, std::int32_t value);

// The payload as it may appear in an error message or the log: printable
// ASCII only, cut after 32 characters.
std::string printablePayload(std::string_view payload);

}  // namespace solvic::cli::mqtt
