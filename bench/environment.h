// What the benchmarks run against: the bridge library that the shipped
// libsolvic.so uses, the counting bridge's control functions, and the
// handlers that note what the library reports.
#pragma once

#include <cstdint>
#include <string>

#include "counting_bridge/counting_bridge.h"
#include "direct_calls.h"

namespace bench {

// The counting bridge's control functions, bound from the instance that the
// control library uses.
struct CountingControl {
  void (*reset)();
  void (*record)(int);
  std::size_t (*entryCount)();
  const CountingEntry* (*entries)();
  void (*note)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const void*,
               std::uint32_t);
  std::uint64_t (*calls)(std::uint32_t);
  void (*setLatencyUs)(std::uint32_t);
  void (*setSilent)(int);
};

// The virtual drop-in's control functions used here.
struct VirtualControl {
  void (*reset)();
  void (*setLatencyMs)(std::uint32_t);
  std::uint32_t (*requestCount)();
};

const std::string& countingBridgePath();
const std::string& virtualDropInPath();

// Makes the control library use the bridge library at `path` (nothing may be
// open or held). False, with the reason in `why`, when it cannot.
bool useBridge(const std::string& path, std::string& why);

// Bound once, on first use; null members when the library is missing.
const CountingControl& counting();
const BridgeFunctions& countingBridge();
const VirtualControl& virtualUnit();

// Handlers that note each trace record and message in the counting bridge's
// note book, so that they appear in the call sequence in their place.
void noteTrace(void* context, SOLVIC_TRACE_DIRECTION direction, const std::uint8_t* bytes,
               std::uint32_t length, std::int32_t bridgeStatus);
void noteMessage(void* context, const char* text, std::size_t length);
// A replaced sleep, noted the same way.
void noteSleep(std::uint32_t milliseconds);

// Standard output goes to /dev/null while one lives: the library's messages
// must not mix with the benchmark's report.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace bench
