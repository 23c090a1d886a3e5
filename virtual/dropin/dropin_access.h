// What the control functions reach of the drop-in that siusbxp_dropin.cpp
// keeps: its rack of units, their configuration and their state files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "unit_rack.h"
#include "virtual_unit.h"

namespace solvic::virtual_unit::dropin {

VirtualUnit& firstUnit();
UnitRack& theRack();
VirtualUnit* unitAt(std::size_t index);
void reset();
bool arrange(std::string_view serials);
bool setUnitCount(std::size_t units);
int32_t problem(char* text, uint32_t size);
// Before the units are read from outside while this process holds none of
// them open: their state files are the units then.
void refreshUnheld();

}  // namespace solvic::virtual_unit::dropin
