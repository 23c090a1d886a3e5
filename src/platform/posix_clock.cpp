// Milliseconds from the monotonic clock (its coarse form where that is fine
// enough), microseconds from its precise form, and real sleeps.
#include <time.h>

#include <cerrno>

#include "platform/vendor_platform.h"

namespace solvic::platform {
namespace {

// The tick is read at least twice per request, and all it has to measure is
// the 4 s answer window. The coarse monotonic clock is read without asking
// the hardware, at a fraction of the cost of the precise one, but it moves
// only once per kernel tick; it is used when those steps are at most a few
// milliseconds (as the Windows tick's 10 to 16 ms steps are accepted there).
constexpr long kCoarsestTickNs = 4'000'000;

clockid_t chooseTickClock() noexcept {
#ifdef CLOCK_MONOTONIC_COARSE
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0 && resolution.tv_sec == 0 &&
      resolution.tv_nsec <= kCoarsestTickNs)
    return CLOCK_MONOTONIC_COARSE;
#endif
  return CLOCK_MONOTONIC;
}

const clockid_t gTickClock = chooseTickClock();

std::uint32_t tickMs(void*) {
  timespec now{};
  clock_gettime(gTickClock, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);  // wraps, as the core expects
}

// The precise clock, for the gentle wait only: it reads the clock a few times
// per sleep, where its cost does not matter.
std::uint64_t nowUs(void*) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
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

constexpr link::Clock kSystemClock{nullptr, tickMs, sleepMs, sleepUs, nowUs};

}  // namespace

const link::Clock& systemClock() noexcept { return kSystemClock; }

}  // namespace solvic::platform
