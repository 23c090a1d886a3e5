#include "unit_clock.h"

#include <chrono>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <thread>
#endif

namespace solvic::virtual_unit {

std::uint32_t SystemClock::nowMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));  // wraps
}

void SystemClock::sleepMs(std::uint32_t milliseconds) {
#ifdef _WIN32
  // Not every MinGW thread model has std::this_thread.
  Sleep(milliseconds);
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

void SystemClock::sleepToNextTick() {
#ifdef _WIN32
  Sleep(1);
#else
  // Waking at the boundary itself, rather than a whole millisecond after the
  // query, keeps a query loop in step with the tick that answers arrive on.
  using std::chrono::steady_clock;
  const auto now = steady_clock::now().time_since_epoch();
  const auto next =
      std::chrono::floor<std::chrono::milliseconds>(now) + std::chrono::milliseconds(1);
  std::this_thread::sleep_until(steady_clock::time_point(next));
#endif
}

link::Clock coreClock(UnitClock& clock) {
  return {&clock, [](void* self) { return static_cast<UnitClock*>(self)->nowMs(); },
          [](void* self, std::uint32_t ms) { static_cast<UnitClock*>(self)->sleepMs(ms); }};
}

}  // namespace solvic::virtual_unit
