// What recording a capture costs: the reader family held open against the
// counting bridge, with recording off and on in neighbouring batches, and the
// heap allocations per call while it records (none: the recorder writes from
// a fixed buffer). Off, the library calls the bridge table it would call had
// recording never existed, so the off batches also show the cost of the
// feature when unused: their time against the direct caller's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "environment.h"
#include "families.h"
#include "hooks.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

template <typename Call>
double batchNs(int batch, Call call) {
  const auto start = Clock::now();
  for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(call());
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / batch;
}

// Bridge operations made so far, of all ten kinds.
std::uint64_t bridgeOperations() {
  std::uint64_t total = 0;
  for (std::uint32_t op = COUNTING_GET_NUM_DEVICES; op <= COUNTING_CHECK_RX_QUEUE; ++op)
    total += counting().calls(op);
  return total;
}

void recordingCost(benchmark::State& state, const Family& family) {
  std::string why;
  usbClose();
  if (!useBridge(countingBridgePath(), why)) {
    state.SkipWithError(("counting bridge: " + why).c_str());
    return;
  }
  solvicSetAnswerWait(0);
  QuietStdout quiet;
  DirectUnit direct{countingBridge()};
  usbOpen();
  direct.hold();
  const std::string capture =
      (std::filesystem::temp_directory_path() / "solvic-bench-capture.jsonl").string();

  // The bridge operations of one call, and the allocations while recording.
  family.library();
  const std::uint64_t before = bridgeOperations();
  family.library();
  const auto operations = static_cast<double>(bridgeOperations() - before);
  solvicRecordTo(capture.c_str());
  family.library();
  const std::uint64_t allocated = allocationCount();
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) family.library();
  const double allocations = static_cast<double>(allocationCount() - allocated) / kCounted;
  solvicRecordTo(nullptr);

  std::vector<double> off, on, directly;
  const int batch = family.callsPerBatch;
  for (auto _ : state) {
    directly.push_back(batchNs(batch, [&] { return family.direct(direct); }));
    off.push_back(batchNs(batch, family.library));
    state.PauseTiming();
    // Each recording begins afresh, so the file never nears its limit.
    solvicRecordTo(capture.c_str());
    state.ResumeTiming();
    on.push_back(batchNs(batch, family.library));
    state.PauseTiming();
    solvicRecordTo(nullptr);
    state.ResumeTiming();
  }
  usbClose();
  direct.release();
  std::error_code ec;
  std::filesystem::remove(capture, ec);
  const double offNs = median(off), onNs = median(on), directNs = median(directly);
  state.counters["direct_ns"] = directNs;
  state.counters["off_ns"] = offNs;
  state.counters["on_ns"] = onNs;
  state.counters["off_added_ns"] = offNs - directNs;
  state.counters["bridge_ops"] = operations;
  state.counters["recording_ns_per_op"] = operations > 0 ? (onNs - offNs) / operations : 0;
  state.counters["allocs_per_call_recording"] = allocations;
}

[[maybe_unused]] const bool gRegistered = [] {
  for (const Family& family : families()) {
    if (family.pauses) continue;
    const std::string name = std::string("Recording/") + family.name + "/held";
    benchmark::RegisterBenchmark(name.c_str(), recordingCost, family)->Unit(benchmark::kNanosecond);
  }
  return true;
}();

}  // namespace
}  // namespace bench
