// How many units the drop-in presents and in which order the bridge lists
// them, from the environment of the process that loads it:
//
//   SOLVIC_VIRTUAL_UNITS    the number of units, 1 to kMaxUnits (default 1)
//   SOLVIC_VIRTUAL_DEVICES  the attached bridge devices, comma-separated: a
//                           unit's link name ("virtual:1") places that unit,
//                           "2025" the next unit not yet placed (and, once
//                           every unit is placed, another device with that
//                           serial), anything else a device with that serial
//                           string. Units left out are unplugged.
//
// A value that does not parse is ignored as a whole: the default holds (the
// tools refuse such a value before loading anything, and `solvic doctor`
// names it).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "unit_rack.h"

namespace solvic::virtual_unit {

// false (and `units` untouched) unless `text` is a number from 1 to kMaxUnits.
bool parseUnitCount(std::string_view text, std::size_t& units);

// The device order of a rack of `units` units; false (and `slots` untouched)
// when the list has more than kMaxDevices entries or one that is empty or
// longer than kMaxSerialLength ("" is a list: no device).
bool parseRackDevices(std::string_view serials, std::size_t units, std::vector<RackSlot>& slots);

// Which units a device order places.
std::vector<bool> unitsPlaced(const std::vector<RackSlot>& slots, std::size_t units);

}  // namespace solvic::virtual_unit
