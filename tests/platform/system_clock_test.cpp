// The shipped library's clock: a real sleep, seen by the real tick. This is
// the one place where the tests wait on the real clock.
#include <gtest/gtest.h>

#include "platform/vendor_platform.h"

namespace {

TEST(SystemClock, SleepAdvancesTheTick) {
  const solvic::link::Clock& clock = solvic::platform::systemClock();
  const std::uint32_t before = clock.tickMs(clock.context);
  clock.sleepMs(clock.context, 25);
  const std::uint32_t elapsed = clock.tickMs(clock.context) - before;
#ifdef _WIN32
  // The Windows tick moves in steps of 10 to 16 ms.
  EXPECT_GE(elapsed + 16, 25u);
#else
  // The coarse monotonic clock, where it is used, moves in steps of up to
  // 4 ms.
  EXPECT_GE(elapsed + 4, 25u);
#endif
  EXPECT_LT(elapsed, 1000u);
}

}  // namespace
