// The platform of the shipped library: the vendor's bridge library, the
// system's clock and standard output.
#pragma once

#include "link/platform.h"

namespace solvic::platform {

// The bridge table bound to the vendor library, loaded on first need.
const link::UsbBridge& vendorBridge() noexcept;

// Loading that library, by default search or from a chosen path.
const link::BridgeLibrary& vendorLibrary() noexcept;

// Monotonic milliseconds and real sleeps (implemented per system).
const link::Clock& systemClock() noexcept;

// The messages go to standard output, flushed at once.
const link::MessageOutput& standardOutput() noexcept;

// All three together.
const link::Platform& vendorPlatform() noexcept;

}  // namespace solvic::platform
