// The lock that lets one call into the library run at a time.
//
// Taken and given back by every exported function, so its uncontended cost is
// paid on every request. On Linux it is one compare-and-swap to take and one
// exchange to give back, with no call into the thread library; a thread that
// finds it taken sleeps on the futex behind std::atomic::wait until the holder
// gives it back, so a second caller waiting through a whole answer window does
// not burn a core.
//
// Elsewhere std::atomic::wait has no futex beneath it: the standard library
// of gcc 12 then parks waiters in a shared pool that can miss a notify_one and
// leave a waiter asleep for good (seen as a hang of contending calls on
// Windows). There the lock is a plain std::mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace solvic::api {

#if defined(__linux__)

// How a waiter sleeps and is woken: on the futex behind std::atomic::wait.
// The tests put in parking of their own that counts the sleeps.
struct FutexParking {
  // Sleeps while `state` still holds `value`.
  static void park(std::atomic<std::uint32_t>& state, std::uint32_t value) noexcept {
    state.wait(value, std::memory_order_relaxed);
  }
  // Wakes one thread parked on `state`.
  static void wake(std::atomic<std::uint32_t>& state) noexcept { state.notify_one(); }
};

template <typename Parking>
class BasicCallLock {
 public:
  void lock() noexcept {
    std::uint32_t expected = kFree;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      return;
    // Mark the lock as waited for, so that the holder wakes us when it is
    // done; whoever swaps it from free owns it (still marked, which costs at
    // most one needless wake-up later, and keeps the wake-up of any other
    // waiter from being lost).
    while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
      Parking::park(state_, kWaitedFor);
  }

  void unlock() noexcept {
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) Parking::wake(state_);
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kWaitedFor = 2;

  std::atomic<std::uint32_t> state_{kFree};
};

using CallLock = BasicCallLock<FutexParking>;

#else

class CallLock {
 public:
  // Locking a std::mutex that this thread does not hold fails only when the
  // system runs out of resources; there is nothing better to do than wait.
  void lock() noexcept { mutex_.lock(); }
  void unlock() noexcept { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

#endif

}  // namespace solvic::api
