// The library's trace, fanned out to whoever listens: the --trace printer and
// the progress bar of long transfers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "solvic.h"

namespace solvic::cli {

struct TraceEvent {
  SOLVIC_TRACE_DIRECTION direction;
  std::span<const std::uint8_t> bytes;  // empty for opened and closed
  std::int32_t bridgeStatus;
  double millisecondsSinceStart;
};

using TraceListener = std::function<void(const TraceEvent&)>;

// Installs the library's trace handler (once); with `print` every event is
// also printed to standard error.
void installTrace(bool print);

// Listeners are called in the order added, inside the library call that
// produced the event; they must not call the library.
int addTraceListener(TraceListener listener);
void removeTraceListener(int id);

// One line for `event`, as --trace prints it (no line break):
//   "   12.345 ms  > sent     status 0   10 04 e0 38 00"
std::string formatTraceEvent(const TraceEvent& event);

}  // namespace solvic::cli
