// The virtual unit driven from several threads at once: bridge exchanges in
// some, unplugging, faults and state queries in another. Under
// ThreadSanitizer this finds any member the unit's lock does not cover.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "unit_fixture.h"

namespace solvic::virtual_unit::testing {
namespace {

constexpr int kRounds = 400;

// One exchange as the host makes it: open the unit, write a setting, wait for
// the answer, read it, close. True when the answer came back whole.
bool exchangeOnce(VirtualUnit& unit, std::uint8_t value) {
  BridgeHandle handle = 0;
  if (unit.open(0, &handle) != status::kOk) return false;
  const Bytes frame = setParameterFrame(0x38, value);
  std::uint32_t count = 0;
  std::uint32_t queue = 0;
  bool answered = false;
  if (unit.write(handle, frame.data(), static_cast<std::uint32_t>(frame.size()), &count) ==
      status::kOk) {
    for (int poll = 0; poll < 10 && !answered; ++poll)
      answered = unit.checkRxQueue(handle, &count, &queue) == status::kOk && count >= 2;
    std::uint8_t answer[64];
    answered = answered && unit.read(handle, answer, sizeof answer, &count) == status::kOk &&
               count == 2 && answer[0] == 0xE0;
  }
  unit.close(handle);
  return answered;
}

TEST(VirtualUnitThreads, ExchangesAndControlCallsFromSeveralThreads) {
  ManualClock clock;
  VirtualUnit unit(clock);
  std::atomic<int> answered{0};
  std::atomic<bool> done{false};

  // Two threads take turns with the unit's one handle; a busy unit refuses
  // the second open, which is what a second program sees.
  std::vector<std::thread> hosts;
  for (int t = 0; t < 2; ++t) {
    hosts.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        if (exchangeOnce(unit, static_cast<std::uint8_t>((round + t) & 1))) ++answered;
    });
  }
  std::thread control([&] {
    while (!done.load()) {
      unit.setLatencyMs(unit.latencyMs() == 0 ? 1 : 0);
      (void)unit.openHandles();
      (void)unit.requestCount();
      {
        const auto held = unit.hold();
        (void)unit.state().parameter(0x38);
      }
      std::this_thread::yield();
    }
  });
  for (std::thread& host : hosts) host.join();
  done = true;
  control.join();

  // Every open that was granted ended in a close, and every request that
  // arrived was answered or is accounted for by an open the other thread held.
  EXPECT_EQ(unit.openHandles(), 0u);
  EXPECT_GT(answered.load(), 0);
  EXPECT_LE(static_cast<std::uint64_t>(answered.load()), unit.requestCount());
}

TEST(VirtualUnitThreads, AWaitingReadLetsOtherThreadsThrough) {
  // A read that waits for an answer lets go of the unit while it sleeps, so
  // an unplug from another thread is served meanwhile, not after the read.
  // (The real clock, because a manual one never blocks.)
  SystemClock clock;
  VirtualUnit unit(clock);
  BridgeHandle handle = 0;
  ASSERT_EQ(unit.open(0, &handle), status::kOk);
  ASSERT_EQ(unit.setTimeouts(500, 500), status::kOk);
  std::atomic<bool> unplugged{false};
  std::thread unplugger([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the read is waiting by now
    unit.unplug();
    unplugged = true;
  });
  std::uint8_t buffer[64];
  std::uint32_t got = 99;
  EXPECT_NE(unit.read(handle, buffer, sizeof buffer, &got), status::kOk);
  EXPECT_TRUE(unplugged.load()) << "the unplug waited for the read";
  EXPECT_EQ(got, 0u);
  unplugger.join();
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
