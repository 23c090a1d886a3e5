// The benchmark's entry: Google Benchmark's own, with what the figures
// depend on added to the report's context.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <string>

#include "environment.h"

int main(int argc, char** argv) {
  timespec coarse{};
  clock_getres(CLOCK_MONOTONIC_COARSE, &coarse);
  benchmark::AddCustomContext("solvic_version", solvicLibraryVersion());
  benchmark::AddCustomContext("counting_bridge", bench::countingBridgePath());
  benchmark::AddCustomContext("virtual_dropin", bench::virtualDropInPath());
  benchmark::AddCustomContext("coarse_clock_resolution_ns",
                              std::to_string(coarse.tv_sec * 1000000000L + coarse.tv_nsec));
  benchmark::Initialize(&argc, argv);
  // A moment of work first, so that the first case does not pay for a cold
  // processor alone.
  const auto warm = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < warm) {
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
