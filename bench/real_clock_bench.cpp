// The real clock: the EDID transfers against the virtual unit with their real
// pauses, the rate of held-open requests at 1 ms latency, and what the answer
// wait costs the processor with and without a pause between queue queries.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "environment.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

unsigned char gEdid[SOLVIC_EDID_SIZE];

void ignoreMessage(void*, const char*, size_t) {}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The drop-in's answer latency, as its environment sets it (1 ms unless set).
std::uint32_t virtualLatencyMs() {
  const char* text = std::getenv("SOLVIC_VIRTUAL_LATENCY_MS");
  return text != nullptr && *text != '\0' ? static_cast<std::uint32_t>(std::atoi(text)) : 1u;
}

bool switchTo(benchmark::State& state, const std::string& path) {
  usbClose();
  std::string why;
  if (!useBridge(path, why)) {
    state.SkipWithError(why.c_str());
    return false;
  }
  solvicSetMessageHandler(ignoreMessage, nullptr);
  solvicSetAnswerWait(0);
  return true;
}

void endRun() {
  usbClose();
  solvicSetAnswerWait(0);
  solvicSetMessageHandler(nullptr, nullptr);
}

// A whole EDID transfer against the virtual unit, against its floor: the
// pauses it must make and one answer latency per request.
void edidTransfer(benchmark::State& state, bool write) {
  if (!switchTo(state, virtualDropInPath()) || virtualUnit().reset == nullptr) return;
  virtualUnit().reset();
  const double latencyMs = virtualLatencyMs();
  const double floorMs = write ? 32 * 30 + 33 * latencyMs : 300 + 17 * latencyMs;
  double wall = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool ok = write ? writeCustomEdid(0, gEdid) : getEdidTx(false, gEdid);
    const double elapsed = seconds(Clock::now() - start);
    if (!ok) {
      state.SkipWithError("the transfer failed");
      break;
    }
    wall += elapsed;
    state.SetIterationTime(elapsed);
  }
  endRun();
  const double meanMs = wall * 1e3 / static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floorMs;
  state.counters["wall_ms"] = meanMs;
  state.counters["wall_over_floor"] = meanMs / floorMs;
}

// Held open at 1 ms latency, one request can complete per millisecond.
void heldRate(benchmark::State& state) {
  if (!switchTo(state, virtualDropInPath()) || virtualUnit().reset == nullptr) return;
  virtualUnit().reset();
  virtualUnit().setLatencyMs(1);
  usbOpen();
  setCec(SOLVIC_ON);
  constexpr int kOperations = 250;
  double wall = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kOperations; ++i) {
      if (!setCec(SOLVIC_ON)) state.SkipWithError("a request failed");
    }
    const double elapsed = seconds(Clock::now() - start);
    wall += elapsed;
    state.SetIterationTime(elapsed / kOperations);
  }
  endRun();
  virtualUnit().reset();
  const double operations = static_cast<double>(state.iterations()) * kOperations;
  state.counters["ops_per_ms"] = operations / (wall * 1e3);
  state.counters["rate_over_ideal"] = operations / (wall * 1e3) / 1.0;
}

struct WaitFigures {
  double wall = 0;
  double cpu = 0;
  std::uint64_t queries = 0;
};

WaitFigures timedExchanges(std::uint32_t pollIntervalUs, int count) {
  solvicSetAnswerWait(pollIntervalUs);
  const std::uint64_t queries = counting().calls(COUNTING_CHECK_RX_QUEUE);
  const double cpu = threadCpuSeconds();
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) setCec(SOLVIC_ON);
  WaitFigures figures;
  figures.wall = seconds(Clock::now() - start);
  figures.cpu = threadCpuSeconds() - cpu;
  figures.queries = counting().calls(COUNTING_CHECK_RX_QUEUE) - queries;
  return figures;
}

// The answer wait during a 1 ms answer of a bridge whose queue query returns
// at once: CPU time per wall time, queries per answer, and the latency that
// the pauses add, measured against the back-to-back poll in the same run.
void answerWait(benchmark::State& state) {
  if (!switchTo(state, countingBridgePath()) || counting().reset == nullptr) return;
  const auto interval = static_cast<std::uint32_t>(state.range(0));
  counting().reset();
  counting().setLatencyUs(1000);
  usbOpen();
  setCec(SOLVIC_ON);
  constexpr int kBatch = 20;
  WaitFigures busy;
  WaitFigures gentle;
  for (auto _ : state) {
    const WaitFigures b = timedExchanges(0, kBatch);
    const WaitFigures g = timedExchanges(interval, kBatch);
    busy.wall += b.wall, busy.cpu += b.cpu, busy.queries += b.queries;
    gentle.wall += g.wall, gentle.cpu += g.cpu, gentle.queries += g.queries;
    state.SetIterationTime(g.wall / kBatch);
  }
  endRun();
  counting().reset();
  const double exchanges = static_cast<double>(state.iterations()) * kBatch;
  state.counters["cpu_per_wall"] = gentle.cpu / gentle.wall;
  state.counters["cpu_per_wall_busy"] = busy.cpu / busy.wall;
  state.counters["queries_per_answer"] = static_cast<double>(gentle.queries) / exchanges;
  state.counters["queries_per_answer_busy"] = static_cast<double>(busy.queries) / exchanges;
  state.counters["exchange_us"] = gentle.wall * 1e6 / exchanges;
  state.counters["exchange_busy_us"] = busy.wall * 1e6 / exchanges;
  state.counters["added_us"] = (gentle.wall - busy.wall) * 1e6 / exchanges;
  state.counters["added_latency"] = gentle.wall / busy.wall - 1;
}

// A unit that never answers: the wait lasts the whole 4 s window.
void silentWindow(benchmark::State& state) {
  if (!switchTo(state, countingBridgePath()) || counting().reset == nullptr) return;
  counting().reset();
  usbOpen();
  setCec(SOLVIC_ON);
  counting().setSilent(1);
  WaitFigures figures;
  for (auto _ : state) {
    const WaitFigures f = timedExchanges(static_cast<std::uint32_t>(state.range(0)), 1);
    figures.wall += f.wall, figures.cpu += f.cpu, figures.queries += f.queries;
    state.SetIterationTime(f.wall);
  }
  endRun();
  counting().reset();
  state.counters["cpu_per_wall"] = figures.cpu / figures.wall;
  state.counters["window_ms"] = figures.wall * 1e3 / static_cast<double>(state.iterations());
  state.counters["queries"] =
      static_cast<double>(figures.queries) / static_cast<double>(state.iterations());
}

[[maybe_unused]] const bool gRegistered = [] {
  benchmark::RegisterBenchmark("RealClock/writeCustomEdid", edidTransfer, true)
      ->UseManualTime()
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RealClock/getEdidTx", edidTransfer, false)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RealClock/held_rate_1ms", heldRate)
      ->UseManualTime()
      ->Iterations(4)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("AnswerWait/1ms_answer", answerWait)
      ->ArgName("interval_us")
      ->Args({0})
      ->Args({50})
      ->Args({100})
      ->Args({200})
      ->UseManualTime()
      ->Iterations(10)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("Silent/AnswerWait/4s_window", silentWindow)
      ->ArgName("interval_us")
      ->Args({0})
      ->Args({200})
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace bench
