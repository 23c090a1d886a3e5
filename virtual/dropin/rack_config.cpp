#include "dropin/rack_config.h"

#include <string>

#include "dropin/dropin_config.h"
#include "model/device_list.h"
#include "model/plain_number.h"

namespace solvic::virtual_unit {
namespace {

// The unit that the link name `entry` names, if it is one.
std::optional<std::size_t> unitOfLink(std::string_view entry, std::size_t units) {
  constexpr std::string_view kPrefix = "virtual:";
  // Exactly one digit may follow the prefix, so "virtual:12" is an ordinary serial.
  if (!entry.starts_with(kPrefix) || entry.size() != kPrefix.size() + 1) return std::nullopt;
  const char digit = entry.back();
  if (digit < '0' || digit > '9') return std::nullopt;
  const auto unit = static_cast<std::size_t>(digit - '0');
  return unit < units ? std::optional<std::size_t>(unit) : std::nullopt;
}

}  // namespace

bool parseUnitCount(std::string_view text, std::size_t& units) {
  const std::optional<std::uint32_t> value =
      plainNumber(text, static_cast<std::uint32_t>(kMaxUnits));
  if (!value || *value == 0) return false;
  units = *value;
  return true;
}

bool parseRackDevices(std::string_view text, std::size_t units, std::vector<RackSlot>& slots) {
  std::vector<std::string_view> entries;
  for (std::size_t start = 0; !text.empty();) {
    const std::size_t comma = text.find(',', start);
    entries.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (entries.size() > kMaxDevices || entries.back().empty() ||
        entries.back().size() > kMaxSerialLength)
      return false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::vector<bool> placed(units, false);
  std::vector<RackSlot> parsed;
  std::size_t nextUnit = 0;
  for (std::string_view entry : entries) {
    std::optional<std::size_t> unit = unitOfLink(entry, units);
    if (unit && placed[*unit]) unit.reset();
    if (!unit && entry == kUnitSerial) {
      while (nextUnit < units && placed[nextUnit]) ++nextUnit;
      if (nextUnit < units) unit = nextUnit;
    }
    if (unit) {
      placed[*unit] = true;
      parsed.push_back({true, *unit, {}});
    } else {
      parsed.push_back({false, 0, std::string(entry)});
    }
  }
  slots = std::move(parsed);
  return true;
}

// The result has one flag for each of the `units` units; a slot whose number is beyond them is
// passed over.
std::vector<bool> unitsPlaced(const std::vector<RackSlot>& slots, std::size_t units) {
  std::vector<bool> placed(units, false);
  for (const RackSlot& slot : slots)
    if (slot.isUnit && slot.unit < units) placed[slot.unit] = true;
  return placed;
}

}  // namespace solvic::virtual_unit
