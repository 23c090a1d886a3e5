/*
 * Builds the unit's starting state, power-on parameter values and one catalogue EDID for each
 * slot, while the remaining members keep their in-class defaults.
 */
#include "model/unit_state.h"

#include "model/parameters.h"

namespace solvic::virtual_unit {

UnitState::UnitState() {
  resetParameters();
  for (std::size_t slot = 0; slot < kEdidSlots; ++slot)
    edids[slot] = defaultEdid(static_cast<EdidSlot>(slot));
}

void UnitState::resetParameters() {
  // Clearing first makes ids absent from kParameters read 0 after a reset.
  parameters.fill(0);
  for (const ParameterInfo& info : kParameters) parameters[info.id] = info.powerOnValue;
}

}  // namespace solvic::virtual_unit
