// The lock that serves calls one at a time, under heavy contention: every
// holder sees the others' work complete, and no waiter is left asleep (a lost
// wake-up would hang the test). With a holder that keeps the lock until its
// waiters are asleep, a waiter is seen to sleep once rather than spin, and
// every sleeping waiter is woken in turn.
#include "api/call_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace solvic::testing {
namespace {

TEST(CallLock, ServesContendingThreadsOneAtATime) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  api::CallLock lock;
  long long counter = 0;  // plain: only the lock keeps the increments apart
  int inside = 0;
  bool overlapped = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        const std::lock_guard<api::CallLock> held(lock);
        if (++inside != 1) overlapped = true;
        ++counter;
        --inside;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
}

#if defined(__linux__)

// The futex parking of the real lock, counting each time a waiter goes to
// sleep and each time it comes back.
std::atomic<int> gParked{0};
std::atomic<int> gReturned{0};

struct CountingParking {
  static void park(std::atomic<std::uint32_t>& state, std::uint32_t value) noexcept {
    ++gParked;
    api::FutexParking::park(state, value);
    ++gReturned;
  }
  static void wake(std::atomic<std::uint32_t>& state) noexcept { api::FutexParking::wake(state); }
};

using CountedLock = api::BasicCallLock<CountingParking>;

// Waits, for at most two seconds of real time, until `done` holds: a fault
// shows as a condition that never comes true, not as a hang.
template <typename Condition>
bool eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class SleepingWaiters : public ::testing::Test {
 protected:
  void SetUp() override {
    gParked = 0;
    gReturned = 0;
  }
  // Waiters that lock, count themselves in and unlock. A waiter left asleep
  // by a fault cannot be joined: it is let go, with the lock it sleeps on
  // (never freed) and the counter (static).
  void startWaiters(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([] {
        const std::lock_guard<CountedLock> held(lock());
        ++served_;
      });
    }
  }
  void TearDown() override {
    for (std::thread& thread : threads_) {
      if (served_ == static_cast<int>(threads_.size())) {
        thread.join();
      } else {
        thread.detach();
      }
    }
  }
  static CountedLock& lock() {
    static CountedLock* const leaked = new CountedLock;
    return *leaked;
  }

  static inline std::atomic<int> served_{0};
  std::vector<std::thread> threads_;
};

TEST_F(SleepingWaiters, AWaiterSleepsOnceUntilTheHolderGivesTheLockBack) {
  served_ = 0;
  lock().lock();
  startWaiters(1);
  ASSERT_TRUE(eventually([] { return gParked >= 1; })) << "the waiter never went to sleep";
  // Asleep means asleep: a spinning waiter would come back and park again
  // thousands of times while the holder keeps the lock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (std::chrono::steady_clock::now() < until && gParked == 1) std::this_thread::yield();
  EXPECT_EQ(gParked, 1);
  EXPECT_EQ(gReturned, 0);
  lock().unlock();
  EXPECT_TRUE(eventually([] { return served_ == 1; })) << "the waiter was never woken";
  EXPECT_EQ(gParked, 1);
}

TEST_F(SleepingWaiters, EverySleepingWaiterIsWokenInTurn) {
  constexpr int kWaiters = 3;
  served_ = 0;
  lock().lock();
  startWaiters(kWaiters);
  ASSERT_TRUE(eventually([] { return gParked >= kWaiters; })) << "the waiters never slept";
  lock().unlock();
  EXPECT_TRUE(eventually([] { return served_ == kWaiters; }))
      << served_ << " of " << kWaiters << " waiters were woken";
  // Each waiter slept once, and was woken once, by the one before it.
  EXPECT_EQ(gReturned, gParked.load());
}

#endif

}  // namespace
}  // namespace solvic::testing
