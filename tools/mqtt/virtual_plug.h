// With --virtual, SIGUSR1 unplugs the virtual unit and SIGUSR2 plugs it back:
// a way for tests and demonstrations to show what happens when the cable is
// pulled, without reaching the drop-in from outside the process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace solvic::cli::mqtt {

// The drop-in's plug control of unit `unit` (of several, the one the service
// talks to; the same instance the library loaded), or an empty function with
// `reason` when the drop-in or its control is missing.
std::function<void(bool plugged)> virtualPlugControl(std::uint32_t unit, std::string& reason);

}  // namespace solvic::cli::mqtt
