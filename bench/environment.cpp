/*
 * Connects the benchmarks to the libraries they run against: it settles the library paths,
 * switches the control library to a bridge and binds control functions into tables. Paths and
 * tables are function-local statics, so the environment is read and the symbols are looked up
 * once, on first use. The note functions pass trace records, messages and sleeps through
 * counting() to the bridge's note book and call its pointer unchecked, so the counting bridge must
 * have loaded.
 */
#include "environment.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

std::string fromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value != nullptr && *value != '\0' ? value : fallback;
}

template <typename Function>
void bindOne(void* library, const char* name, Function& function) {
  function = library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

// Empty until the first switch succeeds, and changed only after a success, so a failed switch is
// tried again on the next call.
std::string gInUse;  // the bridge library the control library uses

}  // namespace

const std::string& countingBridgePath() {
  static const std::string path =
      fromEnvironment("SOLVIC_BENCH_COUNTING_BRIDGE", SOLVIC_BENCH_COUNTING_BRIDGE_PATH);
  return path;
}

const std::string& virtualDropInPath() {
  static const std::string path =
      fromEnvironment("SOLVIC_BENCH_VIRTUAL_DROPIN", SOLVIC_BENCH_VIRTUAL_DROPIN_PATH);
  return path;
}

bool useBridge(const std::string& path, std::string& why) {
  if (gInUse == path) return true;
  if (!solvicUseBridgeLibrary(path.c_str())) {
    why = solvicLastFailureText();
    return false;
  }
  gInUse = path;
  return true;
}

const CountingControl& counting() {
  static const CountingControl control = [] {
    // Opening a library that is already loaded from this path yields the same instance, so its
    // counters and notes are shared.
    void* library = dlopen(countingBridgePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    CountingControl c{};
    bindOne(library, "countingBridgeReset", c.reset);
    bindOne(library, "countingBridgeRecord", c.record);
    bindOne(library, "countingBridgeEntryCount", c.entryCount);
    bindOne(library, "countingBridgeEntries", c.entries);
    bindOne(library, "countingBridgeNote", c.note);
    bindOne(library, "countingBridgeCalls", c.calls);
    bindOne(library, "countingBridgeSetLatencyUs", c.setLatencyUs);
    bindOne(library, "countingBridgeSetSilent", c.setSilent);
    return c;
  }();
  return control;
}

const BridgeFunctions& countingBridge() {
  static const BridgeFunctions functions = [] {
    BridgeFunctions f{};
    // The result is dropped: a failed binding shows as null members.
    bindBridge(countingBridgePath().c_str(), f);
    return f;
  }();
  return functions;
}

const VirtualControl& virtualUnit() {
  static const VirtualControl control = [] {
    void* library = dlopen(virtualDropInPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    VirtualControl c{};
    bindOne(library, "solvicVirtualReset", c.reset);
    bindOne(library, "solvicVirtualSetLatencyMs", c.setLatencyMs);
    bindOne(library, "solvicVirtualRequestCount", c.requestCount);
    return c;
  }();
  return control;
}

void noteTrace(void*, SOLVIC_TRACE_DIRECTION direction, const std::uint8_t* bytes,
               std::uint32_t length, std::int32_t bridgeStatus) {
  // The signed status is noted as its unsigned bit pattern, so -1 appears as 4294967295.
  counting().note(COUNTING_TRACE, static_cast<std::uint32_t>(direction), length,
                  static_cast<std::uint32_t>(bridgeStatus), bytes, bytes ? length : 0);
}

void noteMessage(void*, const char* text, std::size_t length) {
  counting().note(COUNTING_MESSAGE, static_cast<std::uint32_t>(length), 0, 0, text,
                  static_cast<std::uint32_t>(length));
}

void noteSleep(std::uint32_t milliseconds) {
  counting().note(COUNTING_SLEEP, milliseconds, 0, 0, nullptr, 0);
}

QuietStdout::QuietStdout() {
  // Text still buffered belongs to the report and must leave before the descriptor changes.
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // If /dev/null can't be opened, output simply stays where it was.
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

QuietStdout::~QuietStdout() {
  // Flushed while the descriptor still points to /dev/null; later, the silenced text would come
  // out in the report.
  std::fflush(stdout);
  if (saved_ >= 0) {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
}

}  // namespace bench
