// The lock that serves calls one at a time, under heavy contention: every
// holder sees the others' work complete, and no waiter is left asleep (a lost
// wake-up would hang the test).
#include "api/call_lock.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace solvic::testing
