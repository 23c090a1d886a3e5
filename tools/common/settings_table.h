// The settings of the unit, one row each: the name a user types, the export
// that carries it out, the words and numbers it accepts and the unit's
// parameter id. The tool's `set` command, the control panel's controls and
// the MQTT entities are all generated from this table, so a new setting is
// one new row.
//
// The table holds every setting export that takes one value. The exports
// that take several values or none are commands of their own:
//   setEdidCustomTable(first, second)      solvic edid custom-table FIRST SECOND
//   setEdidDolbyVision(first, second, third) solvic edid dolby-vision A B C
//   setHotPlug()                           solvic hotplug
//   setFactoryReset(level)                 solvic factory-reset [LEVEL] [--yes]
// (factory reset is left out of the table on purpose: it must never be
// offered as an ordinary control.)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace solvic::cli {

// A word that stands for one value of a setting, e.g. "on" = 1, "rx1" = 1.
struct ValueWord {
  std::string_view word;
  std::int32_t value;
};

struct SettingRow {
  std::string_view name;              // user-facing, e.g. "cec", "input-port", "autopreset-4k60"
  std::string_view exportName;        // the library function, e.g. "setCec"
  std::string_view help;              // one line
  std::span<const ValueWord> words;   // "on"/"off" for switches, enum words; may be empty
  std::int32_t minimum, maximum;      // accepted numeric range (words map inside it)
  bool (*apply)(std::int32_t value);  // calls the export
  std::int32_t parameterId;           // the unit's parameter id, -1 if none
  // The export reports success even when its request failed (the automatic
  // presets); callers judge the outcome by solvicLastFailure() instead.
  bool resultUnreliable = false;
  // The byte the unit keeps for each accepted value, in order from `minimum`,
  // for the settings whose values the library maps to other bytes (the
  // automatic presets take an index); empty when the unit keeps the value.
  std::span<const std::uint8_t> unitBytes{};
  // A value inside the range that the library refuses before sending
  // anything (hdcp-level 1); -1 when there is none.
  std::int32_t refusedValue = -1;

  // The value that a byte read back from the unit stands for: the byte itself,
  // or for a mapped setting the index whose byte it is, nothing when no index
  // maps to it.
  std::optional<std::int32_t> valueOfUnitByte(std::int32_t unitByte) const;
  // True when the only words are "on" and "off".
  bool isSwitch() const;
  // The word for `value`, or empty when it has none.
  std::string_view wordFor(std::int32_t value) const;
  // "on|off", "rx0|rx1|0-255", "0-3", "0|2-255": what the value may be, for
  // help texts.
  std::string valuesText() const;
};

std::span<const SettingRow> settingsTable();

// The area of the unit the row belongs to, for grouping the rows on the
// panel: "EDID", "Input and switching", "Scaling", "Info-frame overrides",
// "Front panel" or "CEC, ARC and serial". `row` must be a row of
// settingsTable().
std::string_view settingArea(const SettingRow& row);

// The row named `name` (exact match, lower case), or nullptr.
const SettingRow* findSetting(std::string_view name);

// A word of the row (case-insensitive), or a decimal or 0x-prefixed number in
// the row's range (the refused value too: the library's refusal reaches the
// caller as such); nothing for anything else.
std::optional<std::int32_t> parseSettingValue(const SettingRow& row, std::string_view text);

}  // namespace solvic::cli
