// The unit's clock and the pace of the receive-queue query: an empty query
// waits for the next tick, so that a host polling back to back sees an answer
// at the tick it arrives on, not up to a millisecond later.
#include <gtest/gtest.h>

#include "virtual_unit.h"

namespace solvic::virtual_unit {
namespace {

// Time in microseconds, seen by the unit in whole milliseconds, as the real
// clock is.
class MicrosecondClock final : public UnitClock {
 public:
  explicit MicrosecondClock(std::uint64_t startUs) : nowUs_(startUs) {}
  std::uint32_t nowMs() override { return static_cast<std::uint32_t>(nowUs_ / 1000); }
  void sleepMs(std::uint32_t milliseconds) override { nowUs_ += milliseconds * 1000ull; }
  void sleepToNextTick() override { nowUs_ = (nowUs_ / 1000 + 1) * 1000; }
  std::uint64_t nowUs() const { return nowUs_; }

 private:
  std::uint64_t nowUs_;
};

TEST(ReceiveQueuePace, AnEmptyQueryWakesAtTheTickTheAnswerArrivesOn) {
  MicrosecondClock clock(10'900);  // 0.9 ms into tick 10
  VirtualUnit unit(clock);
  unit.setLatencyMs(1);
  BridgeHandle handle = 0;
  ASSERT_EQ(unit.open(0, &handle), status::kOk);
  const std::uint8_t frame[] = {0x10, 0x04, 0xE0, 0x38, 0x01};
  std::uint32_t written = 0;
  ASSERT_EQ(unit.write(handle, frame, sizeof frame, &written), status::kOk);

  std::uint32_t waiting = 0;
  std::uint32_t queue = 0;
  ASSERT_EQ(unit.checkRxQueue(handle, &waiting, &queue), status::kOk);
  // The answer is due at tick 11: the query finds it at 11.000 ms, where a
  // fixed 1 ms pause would have looked again only at 11.900 ms.
  EXPECT_EQ(waiting, 2u);
  EXPECT_EQ(clock.nowUs(), 11'000u);
}

TEST(SystemClock, SleepToNextTickMovesTheTickOn) {
  SystemClock clock;
  const std::uint32_t before = clock.nowMs();
  clock.sleepToNextTick();
  const std::uint32_t elapsed = clock.nowMs() - before;
  EXPECT_GE(elapsed, 1u);
  EXPECT_LT(elapsed, 1000u);
}

}  // namespace
}  // namespace solvic::virtual_unit
