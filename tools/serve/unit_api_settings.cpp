// The settings of the table: each one's row as the page shows it, with the
// value last set through the panel (and, of the virtual unit, the value it
// holds), a change of one, and the factory reset that puts them all back.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/output/json_text.h"
#include "common/settings_table.h"
#include "serve/json_input.h"
#include "serve/unit_api.h"
#include "solvic.h"

namespace solvic::cli::serve {
namespace {

using nlohmann::json;

json settingJson(const SettingRow& row) {
  json words = json::array();
  for (const ValueWord& word : row.words)
    words.push_back({{"word", word.word}, {"value", word.value}});
  return {{"name", row.name},        {"export", row.exportName},
          {"help", row.help},        {"switch", row.isSwitch()},
          {"words", words},          {"minimum", row.minimum},
          {"maximum", row.maximum},  {"parameter_id", row.parameterId},
          {"area", settingArea(row)}};
}

}  // namespace

Reply UnitApi::settings() {
  // The virtual unit's values are read here, not as a job: the drop-in
  // takes calls from any thread, and the page's list of settings must not
  // wait behind a slow read of the unit.
  std::map<std::string, std::int32_t> held;
  if (virtual_) {
    for (const SettingRow& row : settingsTable())
      if (row.parameterId >= 0)
        held[std::string(row.name)] =
            virtual_->parameter(static_cast<std::uint8_t>(row.parameterId));
  }
  std::lock_guard lock(mutex_);
  json rows = json::array();
  for (const SettingRow& row : settingsTable()) {
    json entry = settingJson(row);
    const std::string name(row.name);
    if (auto set = lastSet_.find(name); set != lastSet_.end()) {
      entry["last_set"] = set->second.value;
      entry["last_set_at"] = set->second.at;
      entry["last_set_by"] = set->second.by;
    }
    // The unit keeps a byte; the panel's controls take the setting's value, so
    // a byte that stands for no value is shown as unknown (null).
    if (auto taken = wireValues_.find(name); taken != wireValues_.end()) {
      entry["unit_value"] = taken->second;
      const std::int64_t index = std::int64_t{taken->second} - row.minimum;
      if (!row.unitBytes.empty() && index >= 0 &&
          index < static_cast<std::int64_t>(row.unitBytes.size()))
        entry["unit_byte"] = row.unitBytes[static_cast<std::size_t>(index)];
    } else if (auto heldByte = held.find(name); heldByte != held.end() && heldByte->second >= 0) {
      std::optional<std::int32_t> value = row.valueOfUnitByte(heldByte->second);
      entry["unit_value"] = value ? json(*value) : json(nullptr);
      if (!row.unitBytes.empty()) entry["unit_byte"] = heldByte->second;
    }
    rows.push_back(std::move(entry));
  }
  return {200, {{"settings", rows}, {"virtual", virtual_.has_value()}}};
}

Reply UnitApi::setSetting(std::string_view name, const json& body) {
  const SettingRow* row = findSetting(name);
  if (row == nullptr) return badInput("unknown setting \"" + std::string(name) + "\"");
  auto given = body.find("value");
  if (given == body.end()) return badInput("\"value\" is missing");
  std::optional<std::int32_t> value;
  if (given->is_string()) {
    value = parseSettingValue(*row, given->get_ref<const std::string&>());
  } else if (given->is_boolean() && row->isSwitch()) {
    value = given->get<bool>() ? 1 : 0;
  } else if (given->is_number_integer()) {
    value = parseSettingValue(*row, std::to_string(given->get<std::int64_t>()));
  }
  if (!value) {
    // Appended in turn: gcc 12 at -O3 warns of a false overlap (-Wrestrict)
    // in "literal" + std::string.
    std::string message = "\"";
    message += jsonText(*given);
    message += "\" is not a value of ";
    message += row->name;
    message += " (";
    message += row->valuesText();
    message += ")";
    return badInput(message);
  }
  const std::int32_t chosen = *value;
  auto outcome = run([row, chosen] { return row->apply(chosen); }, row->resultUnreliable);
  if (!outcome || !outcome->ok) return failed("set " + std::string(row->name), outcome);
  if (virtual_) {
    std::lock_guard lock(mutex_);
    wireValues_[std::string(row->name)] = chosen;
  }
  json reply{{"setting", row->name}, {"value", chosen}, {"ok", true}};
  if (std::string_view word = row->wordFor(chosen); !word.empty()) reply["word"] = word;
  publishChange("setting", reply);
  return {200, reply};
}

Reply UnitApi::factoryReset(const json& body) {
  auto confirm = body.find("confirm");
  if (confirm == body.end() || *confirm != true)
    return badInput("a factory reset needs {\"confirm\": true}");
  std::string reason;
  auto level = integerField(body, "level", 0, 255, 0, reason);
  if (!level) return badInput(reason);
  auto outcome = run([&] { return setFactoryReset(static_cast<SOLVIC_RESETLEVEL>(*level)); });
  if (!outcome || !outcome->ok) return failed("the factory reset", outcome);
  publishChange("reset", {{"level", *level}});
  {
    std::lock_guard lock(mutex_);
    wireValues_.clear();
  }
  return {200, {{"ok", true}, {"level", *level}}};
}

}  // namespace solvic::cli::serve
