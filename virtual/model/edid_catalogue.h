// The four EDIDs that the virtual unit holds when it is switched on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/edid_builder.h"

namespace solvic::virtual_unit {

// The unit's EDIDs, in the order of their selection codes 0xB5 to 0xB8. The
// same number is the `target` of a custom EDID write that replaces it.
enum class EdidSlot : std::uint8_t {
  Tx0Sink = 0,   // 0xB5: the display on transmitter port 0
  Tx1Sink = 1,   // 0xB6: the audio/video receiver on transmitter port 1
  Rx0Input = 2,  // 0xB7: what the unit shows to the source on receiver port 0
  Rx1Input = 3,  // 0xB8: what the unit shows to the source on receiver port 1
};
inline constexpr std::size_t kEdidSlots = 4;
inline constexpr std::uint8_t kFirstEdidSelection = 0xB5;

EdidImage defaultEdid(EdidSlot slot);

}  // namespace solvic::virtual_unit
