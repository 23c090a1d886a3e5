// The pieces that the library's own cost per request is made of, measured in
// the same run as the comparisons, so that bench/README.md can break the
// difference down: the tick (precise and coarse), the call lock (the
// library's own, an atomic compare-and-swap and exchange, beside a std::mutex
// for comparison), an exported call that reads the thread's record, and one
// bridge call made directly.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "environment.h"

namespace bench {
namespace {

std::uint32_t tickFrom(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

void tick(benchmark::State& state, clockid_t clock) {
  for (auto _ : state) benchmark::DoNotOptimize(tickFrom(clock));
}

// What the library's call lock does when nobody else holds it.
void atomicLockPair(benchmark::State& state) {
  std::atomic<std::uint32_t> lock{0};
  for (auto _ : state) {
    std::uint32_t expected = 0;
    lock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(lock.exchange(0, std::memory_order_release));
  }
}

void mutexLockPair(benchmark::State& state) {
  std::mutex lock;
  for (auto _ : state) {
    lock.lock();
    benchmark::ClobberMemory();
    lock.unlock();
  }
}

// An export that takes no lock and reads this thread's record: the price of
// crossing into libsolvic.so and of one thread-local lookup there.
void exportedRecordRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(solvicLastFailure());
}

void directBridgeCall(benchmark::State& state) {
  std::string why;
  usbClose();
  if (!useBridge(countingBridgePath(), why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const BridgeFunctions& bridge = countingBridge();
  std::uint32_t readMs = 0;
  std::uint32_t writeMs = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bridge.getTimeouts(&readMs, &writeMs));
}

[[maybe_unused]] const bool gRegistered = [] {
  benchmark::RegisterBenchmark("Parts/tick_precise", tick, CLOCK_MONOTONIC);
  benchmark::RegisterBenchmark("Parts/tick_coarse", tick, CLOCK_MONOTONIC_COARSE);
  benchmark::RegisterBenchmark("Parts/lock_and_unlock", atomicLockPair);
  benchmark::RegisterBenchmark("Parts/std_mutex_lock_and_unlock", mutexLockPair);
  benchmark::RegisterBenchmark("Parts/export_reading_thread_record", exportedRecordRead);
  benchmark::RegisterBenchmark("Parts/direct_bridge_call", directBridgeCall);
  return true;
}();

}  // namespace
}  // namespace bench
