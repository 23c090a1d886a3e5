// Milliseconds from the system's tick count, and a real sleep.
#include <windows.h>

#include "platform/vendor_platform.h"

namespace solvic::platform {
namespace {

// Milliseconds since the system started, 32 bits wide: it wraps after about
// 49.7 days, which the core allows for by looking only at differences.
std::uint32_t tickMs(void*) { return static_cast<std::uint32_t>(GetTickCount()); }

void sleepMs(void*, std::uint32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

constexpr link::Clock kSystemClock{nullptr, tickMs, sleepMs};

}  // namespace

const link::Clock& systemClock() noexcept { return kSystemClock; }

}  // namespace solvic::platform
