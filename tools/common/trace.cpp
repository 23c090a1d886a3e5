/*
 * Passes the library's trace events on to registered listeners and formats them as lines of text.
 * installTrace makes onTrace the library's handler, and onTrace reads the listeners that
 * addTraceListener and removeTraceListener keep in one shared hub. Adding a listener does not
 * install the handler.
 */
#include "common/trace.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "common/decode/hex.h"

namespace solvic::cli {
namespace {

// Ids only rise and are not reused, so the map's key order is also the order in which listeners
// were added.
struct TraceHub {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::map<int, TraceListener> listeners;
  int nextId = 1;
  bool installed = false;
};

// Built on first use, which is also the moment from which event times are counted.
TraceHub& hub() {
  static TraceHub instance;
  return instance;
}

void onTrace(void*, SOLVIC_TRACE_DIRECTION direction, const std::uint8_t* bytes,
             std::uint32_t length, std::int32_t status) {
  using namespace std::chrono;
  // The span refers to the handler's own buffer without copying it, so a listener that keeps the
  // bytes must copy them. A null pointer gives an empty span whatever the length says.
  TraceEvent event{direction,
                   {bytes, bytes ? length : 0u},
                   status,
                   duration<double, std::milli>(steady_clock::now() - hub().start).count()};
  // A copy, so that a listener may remove itself.
  auto listeners = hub().listeners;
  for (auto& [id, listener] : listeners) listener(event);
}

const char* directionWord(SOLVIC_TRACE_DIRECTION direction) {
  switch (direction) {
    case SOLVIC_TRACE_SENT:
      return "> sent    ";
    case SOLVIC_TRACE_RECEIVED:
      return "< received";
    case SOLVIC_TRACE_OPENED:
      return "= opened  ";
    case SOLVIC_TRACE_CLOSED:
      return "= closed  ";
    default:
      return "? unknown ";
  }
}

}  // namespace

std::string formatTraceEvent(const TraceEvent& event) {
  char head[96];
  // Only the short, bounded part goes through the fixed buffer; the bytes can be long and are
  // appended to the string.
  std::snprintf(head, sizeof head, "trace %10.3f ms  %s  status %d", event.millisecondsSinceStart,
                directionWord(event.direction), static_cast<int>(event.bridgeStatus));
  std::string line = head;
  if (!event.bytes.empty()) {
    std::string bytes = hexBytes(event.bytes, " ");
    for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    line += "  " + bytes;
  }
  return line;
}

void installTrace(bool print) {
  TraceHub& h = hub();
  if (print) {
    addTraceListener([](const TraceEvent& event) {
      std::fprintf(stderr, "%s\n", formatTraceEvent(event).c_str());
    });
  }
  // The flag guards the handler alone: each call with print set adds a printing listener.
  if (!h.installed) {
    solvicSetTraceHandler(&onTrace, nullptr);
    h.installed = true;
  }
}

int addTraceListener(TraceListener listener) {
  int id = hub().nextId++;
  hub().listeners.emplace(id, std::move(listener));
  return id;
}

void removeTraceListener(int id) { hub().listeners.erase(id); }

}  // namespace solvic::cli
