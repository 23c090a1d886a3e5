// The lock that lets one call into the library run at a time.
//
// Taken and given back by every exported function, so its uncontended cost is
// paid on every request: one compare-and-swap to take it and one exchange to
// give it back, with no call into the thread library. A thread that finds it
// taken sleeps until the holder gives it back, so a second caller waiting
// through a whole answer window does not burn a core.
#pragma once

#include <atomic>
#include <cstdint>

namespace solvic::api {

class CallLock {
 public:
  void lock() noexcept {
    std::uint32_t expected = kFree;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      return;
    // Mark the lock as waited for, so that the holder wakes us when it is
    // done; whoever swaps it from free owns it (still marked, which costs at
    // most one needless wake-up later).
    while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
      state_.wait(kWaitedFor, std::memory_order_relaxed);
  }

  void unlock() noexcept {
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) state_.notify_one();
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kWaitedFor = 2;

  std::atomic<std::uint32_t> state_{kFree};
};

}  // namespace solvic::api
