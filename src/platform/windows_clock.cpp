// Milliseconds from the system's tick count, microseconds from the
// performance counter, and real sleeps.
#include <windows.h>

#include "platform/vendor_platform.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace solvic::platform {
namespace {

// Milliseconds since the system started, 32 bits wide: it wraps after about
// 49.7 days, which the core allows for by looking only at differences.
std::uint32_t tickMs(void*) { return static_cast<std::uint32_t>(GetTickCount()); }

// The performance counter, for the gentle wait only.
std::uint64_t nowUs(void*) {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? f.QuadPart : 1;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
  const auto perSecond = static_cast<std::uint64_t>(frequency);
  // In two parts, so that the product cannot overflow.
  return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

void sleepMs(void*, std::uint32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

// Sleep() counts in system ticks (1 to 16 ms). A high-resolution waitable
// timer (Windows 10 1803 and later) sleeps a fraction of a millisecond; it is
// made once and kept, since the library serves one call at a time. Where
// there is none, the sleep rounds up to whole milliseconds.
void sleepUs(void*, std::uint32_t microseconds) {
  static const HANDLE timer = CreateWaitableTimerExW(
      nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer != nullptr) {
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(microseconds) * 10;  // relative, in 100 ns
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
      return;
  }
  Sleep(static_cast<DWORD>((microseconds + 999u) / 1000u));
}

constexpr link::Clock kSystemClock{nullptr, tickMs, sleepMs, sleepUs, nowUs};

}  // namespace

const link::Clock& systemClock() noexcept { return kSystemClock; }

}  // namespace solvic::platform
