// The shipped library's clock: a real sleep, seen by the real tick. This is
// the one place where the tests wait on the real clock.
#include <gtest/gtest.h>

#include <chrono>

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

// The microsecond sleep of the gentle answer wait sleeps at least as long as
// asked, and not whole ticks longer (measured on the steady clock, finer than
// the tick), and the microsecond clock measures it.
TEST(SystemClock, MicrosecondSleepSleepsAtLeastThatLong) {
  const solvic::link::Clock& clock = solvic::platform::systemClock();
  ASSERT_NE(clock.sleepUs, nullptr);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_NE(clock.nowUs, nullptr);
  const std::uint64_t beforeUs = clock.nowUs(clock.context);
  for (int i = 0; i < 10; ++i) clock.sleepUs(clock.context, 300);
  // Read inside the steady clock's interval, so that a pause between the two
  // reads (a busy machine, valgrind) cannot make it look longer.
  const std::uint64_t elapsedUs = clock.nowUs(clock.context) - beforeUs;
  const auto elapsed = std::chrono::steady_clock::now() - before;
  EXPECT_GE(elapsed, std::chrono::microseconds(3000));
  EXPECT_LT(elapsed, std::chrono::seconds(1));
  // The microsecond clock that the wait learns by sees the same time.
  EXPECT_GE(elapsedUs, 3000u);
  EXPECT_LE(elapsedUs, static_cast<std::uint64_t>(
                           std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) +
                           1000u);
}

// The microsecond clock is finer than any tick: one 300 us sleep reads
// between 300 and 1300 us on it. A clock that read a coarse tick of
// milliseconds would read 0 or whole ticks, never a value in that range. A
// busy machine may oversleep now and then, so the range must be met by one
// of a few tries, and no try may read less than was slept.
TEST(SystemClock, MicrosecondClockResolvesOneShortSleep) {
  const solvic::link::Clock& clock = solvic::platform::systemClock();
  ASSERT_NE(clock.sleepUs, nullptr);
  ASSERT_NE(clock.nowUs, nullptr);
  bool resolved = false;
  for (int attempt = 0; attempt < 20 && !resolved; ++attempt) {
    const std::uint64_t before = clock.nowUs(clock.context);
    clock.sleepUs(clock.context, 300);
    const std::uint64_t elapsed = clock.nowUs(clock.context) - before;
    EXPECT_GE(elapsed, 300u);
    resolved = elapsed >= 300u && elapsed <= 1300u;
  }
  EXPECT_TRUE(resolved) << "no 300 us sleep read between 300 and 1300 us";
}

}  // namespace
