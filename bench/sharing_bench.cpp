// A call through the owner of a shared unit against the same call held open
// directly, on the virtual unit at its default latency with one state file:
// the two side by side, in batches that take turns, so that both see the
// same machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "environment.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

void ignoreMessage(void*, const char*, size_t) {}

const std::string& statePath() {
  static const std::string path = [] {
    std::string name = "/tmp/solvic-bench-sharing.XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    std::remove(name.c_str());
    std::atexit([] {
      std::remove(statePath().c_str());
      std::remove((statePath() + ".lock").c_str());
    });
    return name;
  }();
  return path;
}

// Held open on the state file's unit, directly (no owner may be started) or
// through its owner.
bool holdUnit(benchmark::State& state, bool shared) {
  usbClose();
  setenv("SOLVIC_VIRTUAL_STATE", statePath().c_str(), 1);
  if (shared) {
    unsetenv("SOLVIC_OWNER_PROGRAM");
  } else {
    setenv("SOLVIC_OWNER_PROGRAM", "", 1);
  }
  std::string why;
  if (!useBridge(virtualDropInPath(), why)) {  // decides anew whether to share
    state.SkipWithError(why.c_str());
    return false;
  }
  solvicSetMessageHandler(ignoreMessage, nullptr);
  solvicSetAnswerWait(0);
  if (!shared && virtualUnit().reset != nullptr) virtualUnit().reset();
  usbOpen();
  if (!setCec(SOLVIC_ON)) {
    state.SkipWithError(shared ? "no call through the owner" : "no direct call");
    return false;
  }
  return true;
}

double batch(benchmark::State& state, int calls) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (!setCec(SOLVIC_ON)) state.SkipWithError("a call failed");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void heldCall(benchmark::State& state) {
  constexpr int kCalls = 100;
  double direct = 0;
  double shared = 0;
  for (auto _ : state) {
    if (!holdUnit(state, false)) break;
    direct += batch(state, kCalls);
    if (!holdUnit(state, true)) break;
    const double through = batch(state, kCalls);
    shared += through;
    state.SetIterationTime(through / kCalls);
  }
  usbClose();
  unsetenv("SOLVIC_VIRTUAL_STATE");
  unsetenv("SOLVIC_OWNER_PROGRAM");
  std::string why;
  useBridge(virtualDropInPath(), why);
  if (virtualUnit().reset != nullptr) virtualUnit().reset();
  solvicSetMessageHandler(nullptr, nullptr);
  const double calls = static_cast<double>(state.iterations()) * kCalls;
  state.counters["direct_us"] = direct * 1e6 / calls;
  state.counters["shared_us"] = shared * 1e6 / calls;
  state.counters["shared_over_direct"] = shared / direct;
}

[[maybe_unused]] const bool gRegistered = [] {
  benchmark::RegisterBenchmark("RealClock/shared_vs_direct_held_1ms", heldCall)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
}  // namespace bench
