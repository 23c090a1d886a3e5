// Milliseconds from the monotonic clock, and a real sleep.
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

void sleepMs(void*, std::uint32_t milliseconds) {
  timespec remaining{static_cast<time_t>(milliseconds / 1000u),
                     static_cast<long>(milliseconds % 1000u) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

constexpr link::Clock kSystemClock{nullptr, tickMs, sleepMs};

}  // namespace

const link::Clock& systemClock() noexcept { return kSystemClock; }

}  // namespace solvic::platform
