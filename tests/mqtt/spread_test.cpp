// The reconnect back-off and the delayed republication, on one simulated
// clock shared by many instances, each with a random source of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <queue>
#include <vector>

#include "mqtt/spread.h"

namespace solvic::cli::mqtt {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Time that moves only when the test moves it.
struct FakeClock {
  SteadyTime now{};
  SteadyClock function() {
    return [this] { return now; };
  }
};

ReconnectBackoff serviceBackoff(RandomSource random, FakeClock& clock) {
  return ReconnectBackoff(1s, 30s, std::move(random), clock.function());
}

TEST(ReconnectBackoff, WaitsUpToABoundThatDoublesToThirtySecondsAndResets) {
  FakeClock clock;
  std::vector<std::uint64_t> asked;
  // A source that always draws its largest number shows the bound itself.
  auto backoff = serviceBackoff(
      [&asked](std::uint64_t most) {
        asked.push_back(most);
        return most;
      },
      clock);
  std::vector<std::int64_t> waits;
  for (int attempt = 0; attempt < 7; ++attempt) {
    waits.push_back(
        std::chrono::duration_cast<milliseconds>(backoff.nextAttempt() - clock.now).count());
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));

  backoff.connected();
  EXPECT_EQ(backoff.bound(), 1s);
  EXPECT_EQ(backoff.nextAttempt() - clock.now, 1s);
  // A source that ignores its bound does not stretch the wait.
  auto unruly = serviceBackoff([](std::uint64_t) { return 1'000'000'000u; }, clock);
  EXPECT_EQ(unruly.nextAttempt() - clock.now, 1s);
}

// `units` instances lose the broker at time zero; it is back after
// `outage`. Each tries again after its own random wait and connects at its
// first attempt once the broker is back. Returns each one's reconnect time.
std::vector<milliseconds> reconnectTimes(int units, milliseconds outage) {
  FakeClock clock;
  std::vector<ReconnectBackoff> instances;
  using Attempt = std::pair<SteadyTime, int>;
  std::priority_queue<Attempt, std::vector<Attempt>, std::greater<>> attempts;
  for (int unit = 0; unit < units; ++unit) {
    instances.push_back(serviceBackoff(seededRandom(1000 + unit), clock));
    attempts.push({instances.back().nextAttempt(), unit});
  }
  std::vector<milliseconds> connected;
  while (!attempts.empty()) {
    const auto [when, unit] = attempts.top();
    attempts.pop();
    clock.now = when;
    if (clock.now - SteadyTime{} >= outage) {
      connected.push_back(std::chrono::duration_cast<milliseconds>(clock.now - SteadyTime{}));
      instances[unit].connected();
    } else {
      attempts.push({instances[unit].nextAttempt(), unit});
    }
  }
  std::sort(connected.begin(), connected.end());
  return connected;
}

TEST(ReconnectBackoff, FiftyInstancesComeBackSpreadOverMoreThanASecond) {
  for (const milliseconds outage : {200ms, 5000ms, 20000ms, 150000ms}) {
    const auto times = reconnectTimes(50, outage);
    ASSERT_EQ(times.size(), 50u);
    EXPECT_GE(times.back() - times.front(), 1s) << "outage " << outage.count() << " ms";
    // No attempt waits beyond its bound: everyone is back within the bound
    // that the outage has reached (at most 30 s), not some multiple of it.
    EXPECT_LE(times.back(), outage + 30s) << "outage " << outage.count() << " ms";
  }
}

RepublishTimer serviceTimer(RandomSource random, FakeClock& clock) {
  return RepublishTimer(30s, 5s, std::move(random), clock.function());
}

TEST(RepublishTimer, HomeAssistantOnlineIsDueOnceWithinTheSpread) {
  FakeClock clock;
  auto timer = serviceTimer([](std::uint64_t most) { return most / 2; }, clock);
  EXPECT_FALSE(timer.brokerConnected()) << "the first connection publishes at once";
  EXPECT_FALSE(timer.pending());

  ASSERT_TRUE(timer.homeAssistantOnline());
  EXPECT_EQ(*timer.due() - clock.now, 15s);
  EXPECT_EQ(timer.waitLeft(), 15s);
  EXPECT_EQ(timer.dueOr(clock.now + 60s), *timer.due());
  EXPECT_FALSE(timer.homeAssistantOnline()) << "one pending is enough";
  clock.now += 14999ms;
  EXPECT_FALSE(timer.takeDue());
  clock.now += 1ms;
  EXPECT_TRUE(timer.takeDue());
  EXPECT_FALSE(timer.takeDue());
  EXPECT_FALSE(timer.pending());
  EXPECT_EQ(timer.waitLeft(), 0ms);

  clock.now += 4999ms;
  EXPECT_FALSE(timer.homeAssistantOnline()) << "within 5 s of the last republication";
  clock.now += 1ms;
  EXPECT_TRUE(timer.homeAssistantOnline());
}

TEST(RepublishTimer, AReconnectionIsPutOffAndNoSpreadMeansNow) {
  FakeClock clock;
  auto timer = serviceTimer([](std::uint64_t most) { return most; }, clock);
  timer.brokerConnected();
  ASSERT_TRUE(timer.brokerConnected());
  EXPECT_EQ(*timer.due() - clock.now, 30s);
  // A reconnection while one is pending keeps its time.
  clock.now += 10s;
  EXPECT_TRUE(timer.brokerConnected());
  EXPECT_EQ(*timer.due() - clock.now, 20s);

  RepublishTimer at_once(
      0ms, 5s, [](std::uint64_t most) { return most; }, clock.function());
  ASSERT_TRUE(at_once.homeAssistantOnline());
  EXPECT_TRUE(at_once.takeDue());
}

// The figure of docs/mqtt.md: 300 units, each with a burst of 47 messages
// (40 configs, 6 states, the availability), Home Assistant's "online" to all
// at once, and a subscriber that takes 2 ms per message. The broker holds
// what the subscriber has not taken yet: mosquitto drops beyond 1000 of them
// by default (max_queued_messages).
TEST(RepublishTimer, ThreeHundredUnitsStayWithinTheBrokersDefaultQueue) {
  constexpr int kUnits = 300;
  constexpr int kBurst = 47;
  constexpr auto kPerMessage = 2ms;
  FakeClock clock;
  std::vector<milliseconds> bursts;
  for (int unit = 0; unit < kUnits; ++unit) {
    auto timer = serviceTimer(seededRandom(7 + unit), clock);
    ASSERT_TRUE(timer.homeAssistantOnline());
    bursts.push_back(std::chrono::duration_cast<milliseconds>(*timer.due() - clock.now));
  }
  std::sort(bursts.begin(), bursts.end());
  // The subscriber takes one message each 2 ms while any wait.
  std::int64_t waiting = 0, most = 0;
  milliseconds now{0};
  for (const auto burst : bursts) {
    waiting = std::max<std::int64_t>(0, waiting - (burst - now) / kPerMessage);
    now = burst;
    waiting += kBurst;
    most = std::max(most, waiting);
  }
  EXPECT_LT(most, 1000);
  // All at once, as before the delay, would be 14,100 waiting.
  EXPECT_GT(bursts.back() - bursts.front(), 25s);
}

}  // namespace
}  // namespace solvic::cli::mqtt
