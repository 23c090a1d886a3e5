// The benchmark's entry: Google Benchmark's own, with what the figures
// depend on added to the report's context.
#include <benchmark/benchmark.h>
#include <time.h>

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
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
