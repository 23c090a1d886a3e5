// Overlapping calls through the shipped libsolvic.so against the drop-in
// virtual unit on the real clock: THREADS threads (default 3) each make CALLS
// calls (default 2000) of several families at once, with the connection held
// open (every thread asks for it) or opened per call, at the latency given.
// Every call must succeed, and after usbClose() no handle may stay open.
// With --answer-wait-us the answers are awaited gently, and with
// --most-cpu-per-wall the threads together may use at most that much more
// processor time per second of the run than the same calls cost when one
// thread makes them (measured first): a caller waiting for another's call
// must sleep, not spin. The comparison holds under valgrind and the
// sanitizers too, which make every call dearer.
//
//   overlap_stress [--calls N] [--threads N] [--latency-ms N] [--held]
//                  [--answer-wait-us N] [--most-cpu-per-wall X]
//
// Exits 0 when all is well; otherwise it says what went wrong and exits 1.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "dropin/solvic_virtual_control.h"
#include "solvic.h"

namespace {

struct Options {
  int calls = 2000;
  int threads = 3;
  unsigned latencyMs = 1;
  bool held = false;
  unsigned answerWaitUs = 0;
  double mostCpuPerWall = 0;  // 0: not checked
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--held") == 0) {
      options.held = true;
    } else if (std::strcmp(argv[i], "--calls") == 0 && hasValue) {
      options.calls = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--threads") == 0 && hasValue) {
      options.threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--latency-ms") == 0 && hasValue) {
      options.latencyMs = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--answer-wait-us") == 0 && hasValue) {
      options.answerWaitUs = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--most-cpu-per-wall") == 0 && hasValue) {
      options.mostCpuPerWall = std::atof(argv[++i]);
    } else {
      return false;
    }
  }
  return options.calls > 0 && options.threads > 0;
}

// The drop-in's control functions, from the instance that libsolvic.so loads.
struct Unit {
  decltype(&solvicVirtualSetLatencyMs) setLatencyMs = nullptr;
  decltype(&solvicVirtualOpenHandles) openHandles = nullptr;
  decltype(&solvicVirtualRequestCount) requestCount = nullptr;
};

bool bindUnit(Unit& unit) {
  void* library = dlopen("libSiUSBXp.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  unit.setLatencyMs =
      reinterpret_cast<decltype(unit.setLatencyMs)>(dlsym(library, "solvicVirtualSetLatencyMs"));
  unit.openHandles =
      reinterpret_cast<decltype(unit.openHandles)>(dlsym(library, "solvicVirtualOpenHandles"));
  unit.requestCount =
      reinterpret_cast<decltype(unit.requestCount)>(dlsym(library, "solvicVirtualRequestCount"));
  return unit.setLatencyMs && unit.openHandles && unit.requestCount;
}

const char kCec[2] = {0x40, 0x04};

// A setting, a reader, the connection check, a scaler block and a CEC
// message in turn.
bool callOne(int turn) {
  unsigned char buffer[SOLVIC_STATUS_SIZE];
  switch (turn % 5) {
    case 0:
      return setCec(SOLVIC_ON);
    case 1:
      return getSolvicStatus(buffer);
    case 2:
      return checkSolvicUsb();
    case 3:
      return setPort1ScalePara({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
    default:
      return setCecCommand(2, kCec);
  }
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--calls N] [--threads N] [--latency-ms N] [--held] "
                 "[--answer-wait-us N] [--most-cpu-per-wall X]\n",
                 argv[0]);
    return 2;
  }
  // The first call loads the drop-in; then its control functions are bound.
  usbClose();
  unsigned char version[SOLVIC_VERSION_SIZE];
  Unit unit;
  if (!getSolvicVersion(version) || !bindUnit(unit)) {
    std::fprintf(stderr, "the drop-in virtual unit is not on the loader path\n");
    return 1;
  }
  unit.setLatencyMs(options.latencyMs);
  solvicSetAnswerWait(options.answerWaitUs);
  // What the calls cost without contention: one thread, as many calls as
  // each thread makes.
  double cpuPerLoneCall = 0;
  if (options.mostCpuPerWall > 0) {
    const double before = processCpuSeconds();
    for (int call = 0; call < options.calls; ++call) {
      if (!callOne(call)) std::printf("a call without contention failed\n");
    }
    cpuPerLoneCall = (processCpuSeconds() - before) / options.calls;
  }
  const unsigned contendedBefore = unit.requestCount();
  const double cpuBefore = processCpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();

  std::atomic<int> failures{0};
  std::atomic<unsigned> mostHandles{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < options.threads; ++t) {
    threads.emplace_back([&, t] {
      if (options.held && !usbOpen()) ++failures;
      for (int call = 0; call < options.calls; ++call) {
        if (!callOne(call + t)) ++failures;
        const unsigned handles = unit.openHandles();
        unsigned most = mostHandles.load();
        while (handles > most && !mostHandles.compare_exchange_weak(most, handles)) {
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double cpu = processCpuSeconds() - cpuBefore;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  usbClose();

  const int total = options.threads * options.calls;
  const unsigned left = unit.openHandles();
  std::printf(
      "\n%d threads x %d calls, %s, latency %u ms: %d failed, %u requests, "
      "at most %u handle(s) open, %u left open after usbClose\n",
      options.threads, options.calls, options.held ? "held open" : "opened per call",
      options.latencyMs, failures.load(), unit.requestCount() - contendedBefore, mostHandles.load(),
      left);
  std::printf("calls made: %d\n", total);
  const double added = cpu - cpuPerLoneCall * total;
  const double addedPerWall = wall > 0 ? added / wall : 0;
  std::printf(
      "processor time: %.3f s in %.3f s, %.3f s more than the calls cost alone "
      "(%.2f per second)\n",
      cpu, wall, added, addedPerWall);
  const bool spun = options.mostCpuPerWall > 0 && addedPerWall > options.mostCpuPerWall;
  if (spun) {
    std::printf("more than %.2f s of added processor time per second: the waiting callers spin\n",
                options.mostCpuPerWall);
  }
  return failures.load() == 0 && left == 0 && mostHandles.load() <= 1 && !spun ? 0 : 1;
}
