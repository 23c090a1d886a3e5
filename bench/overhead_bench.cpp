// The library's own cost: each family of exports timed side by side with the
// same bridge calls made directly, against the counting bridge, and the heap
// allocations of every export.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "environment.h"
#include "families.h"
#include "hooks.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Mode {
  bool held;
  bool handlers;
};

// Everything a comparison sets up, undone when it ends: the bridge, held
// open or not, the handlers, a replaced sleep, a quiet standard output.
class Setup {
 public:
  Setup(benchmark::State& state, Mode mode, bool pauses) {
    std::string why;
    usbClose();
    if (!useBridge(countingBridgePath(), why) || counting().reset == nullptr) {
      state.SkipWithError(("counting bridge: " + why).c_str());
      ok_ = false;
      return;
    }
    counting().reset();
    solvicSetAnswerWait(0);
    if (mode.handlers) {
      solvicSetTraceHandler(noteTrace, nullptr);
      solvicSetMessageHandler(noteMessage, nullptr);
      direct_.observe({noteTrace, nullptr, noteMessage, nullptr});
    } else {
      quiet_.emplace();
    }
    if (pauses) replaceSleep(noteSleep);
    if (mode.held) {
      usbOpen();
      direct_.hold();
    }
  }
  ~Setup() {
    restoreSleep();
    usbClose();
    direct_.release();
    solvicSetTraceHandler(nullptr, nullptr);
    solvicSetMessageHandler(nullptr, nullptr);
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  bool ok() const { return ok_; }
  DirectUnit& direct() { return direct_; }

 private:
  bool ok_ = true;
  DirectUnit direct_{countingBridge()};
  std::optional<QuietStdout> quiet_;
};

std::vector<CountingEntry> recorded(const auto& call) {
  counting().record(1);
  call();
  counting().record(0);
  const CountingEntry* entries = counting().entries();
  return {entries, entries + counting().entryCount()};
}

const char* operationName(std::uint32_t operation) {
  static const char* const kNames[] = {
      "?",     "getNumDevices", "getProductString", "open",         "close", "read",  "write",
      "flush", "setTimeouts",   "getTimeouts",      "checkRxQueue", "sleep", "trace", "message"};
  return operation < COUNTING_OPERATION_COUNT ? kNames[operation] : "?";
}

std::string describe(const std::vector<CountingEntry>& entries, std::size_t at) {
  if (at >= entries.size()) return "(end)";
  const CountingEntry& e = entries[at];
  return std::string(operationName(e.operation)) + "(" + std::to_string(e.a) + "," +
         std::to_string(e.b) + "," + std::to_string(e.c) + ")";
}

// Empty when both made the same calls in the same order; otherwise where
// they part.
std::string compareSequences(const std::vector<CountingEntry>& library,
                             const std::vector<CountingEntry>& direct) {
  const std::size_t common = std::min(library.size(), direct.size());
  for (std::size_t i = 0; i <= common; ++i) {
    if (i == common && library.size() == direct.size()) return {};
    const bool same = i < common && library[i].operation == direct[i].operation &&
                      library[i].a == direct[i].a && library[i].b == direct[i].b &&
                      library[i].c == direct[i].c && library[i].digest == direct[i].digest;
    if (!same)
      return "call " + std::to_string(i) + ": library " + describe(library, i) + ", direct " +
             describe(direct, i);
  }
  return {};
}

double median(std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

constexpr int kAllocationCalls = 16;

// Allocations per call of `call`, after a first call that may set things up.
double allocationsPerCall(bool (*call)()) {
  call();
  const std::uint64_t before = allocationCount();
  for (int i = 0; i < kAllocationCalls; ++i) call();
  return static_cast<double>(allocationCount() - before) / kAllocationCalls;
}

void libraryVersusDirect(benchmark::State& state, const Family& family, Mode mode) {
  Setup setup(state, mode, family.pauses);
  if (!setup.ok()) return;
  DirectUnit& direct = setup.direct();

  // First calls: the library binds the bridge and, held open, opens it.
  if (!family.library() || !family.direct(direct)) {
    state.SkipWithError("a first call failed");
    return;
  }
  const auto libraryCalls = recorded([&] { return family.library(); });
  const auto directCalls = recorded([&] { return family.direct(direct); });
  if (const std::string difference = compareSequences(libraryCalls, directCalls);
      !difference.empty()) {
    state.SkipWithError(("the call sequences differ at " + difference).c_str());
    return;
  }
  const double allocations = allocationsPerCall(family.library);

  // Batches of library calls and of direct calls take turns, so that both
  // see the same machine: the ratio is the median of the ratios of
  // neighbouring batches, which keeps a batch that the system interrupted,
  // or a stretch in which the machine ran slower, from weighing in.
  const int batch = family.callsPerBatch;
  std::vector<double> libraryBatches;
  std::vector<double> directBatches;
  std::vector<double> ratios;
  libraryBatches.reserve(state.max_iterations);
  directBatches.reserve(state.max_iterations);
  ratios.reserve(state.max_iterations);
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(family.library());
    const auto middle = Clock::now();
    for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(family.direct(direct));
    const auto end = Clock::now();
    const double library = std::chrono::duration<double, std::nano>(middle - start).count();
    const double directly = std::chrono::duration<double, std::nano>(end - middle).count();
    libraryBatches.push_back(library / batch);
    directBatches.push_back(directly / batch);
    ratios.push_back(directly > 0 ? library / directly : 0);
    state.SetIterationTime(library * 1e-9);
  }
  const double libraryNs = median(libraryBatches);
  const double directNs = median(directBatches);
  state.counters["ratio"] = median(ratios);
  state.counters["library_ns"] = libraryNs;
  state.counters["direct_ns"] = directNs;
  state.counters["added_ns"] = libraryNs - directNs;
  state.counters["bridge_calls"] = static_cast<double>(libraryCalls.size());
  state.counters["allocs_per_call"] = allocations;
}

void allocations(benchmark::State& state, const Export& exported, Mode mode) {
  Setup setup(state, mode, exported.pauses);
  if (!setup.ok()) return;
  const double perCall = allocationsPerCall(exported.call);
  for (auto _ : state) benchmark::DoNotOptimize(exported.call());
  state.counters["allocs_per_call"] = perCall;
}

// Proves the count sees the allocations of a shared library: the C library's
// strdup allocates once per call, through the hooked malloc.
void allocationSelfCheck(benchmark::State& state) {
  const double perCall = allocationsPerCall([] {
    std::free(strdup("counted"));
    return true;
  });
  for (auto _ : state) benchmark::DoNotOptimize(perCall);
  state.counters["allocs_per_call"] = perCall;
  if (perCall < 1) state.SkipWithError("the allocation count does not see the C library's malloc");
}

const char* modeName(Mode mode) {
  if (mode.held) return mode.handlers ? "held/handlers" : "held";
  return mode.handlers ? "fresh/handlers" : "fresh";
}

[[maybe_unused]] const bool gRegistered = [] {
  constexpr Mode kModes[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const Family& family : families()) {
    for (const Mode mode : kModes) {
      const std::string name = std::string("Overhead/") + family.name + "/" + modeName(mode);
      benchmark::RegisterBenchmark(name.c_str(), libraryVersusDirect, family, mode)
          ->UseManualTime()
          ->Unit(family.pauses ? benchmark::kMicrosecond : benchmark::kNanosecond);
    }
  }
  benchmark::RegisterBenchmark("CounterCheck/strdup", allocationSelfCheck)->Iterations(1);
  for (const Export& exported : exports()) {
    for (const Mode mode : {Mode{false, false}, Mode{true, true}}) {
      if (exported.connection && mode.held) continue;
      const std::string name = std::string("Allocations/") + exported.name + "/" + modeName(mode);
      benchmark::RegisterBenchmark(name.c_str(), allocations, exported, mode)
          ->MinTime(0.01)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace bench
