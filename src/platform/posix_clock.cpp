// Milliseconds from the monotonic clock, and real sleeps.
#include <time.h>

#include <cerrno>

#include "platform/vendor_platform.h"

namespace solvic::platform {
namespace {

std::uint32_t tickMs(void*) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);  // wraps, as the core expects
}

// Sleeps the whole time, even when a signal interrupts the sleep.
void sleepFor(std::uint64_t microseconds) {
  timespec remaining{static_cast<time_t>(microseconds / 1000000u),
                     static_cast<long>(microseconds % 1000000u) * 1000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void sleepMs(void*, std::uint32_t milliseconds) { sleepFor(std::uint64_t{milliseconds} * 1000u); }
void sleepUs(void*, std::uint32_t microseconds) { sleepFor(microseconds); }

constexpr link::Clock kSystemClock{nullptr, tickMs, sleepMs, sleepUs};

}  // namespace

const link::Clock& systemClock() noexcept { return kSystemClock; }

}  // namespace solvic::platform
