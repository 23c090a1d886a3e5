// What is measured: the families of exports compared with their direct
// calls, and every export for the allocation count.
#pragma once

#include <span>

#include "direct_calls.h"

namespace bench {

struct Family {
  const char* name;
  bool (*library)();            // one export call
  bool (*direct)(DirectUnit&);  // the same bridge calls, made directly
  int callsPerBatch;            // how many of each are timed back to back
  bool pauses;                  // sleeps between requests (replaced while timed)
};

std::span<const Family> families();

struct Export {
  const char* name;
  bool (*call)();
  bool pauses;
  bool connection;  // usbOpen, usbClose, checkSolvicUsb: not run held open
};

// The 67 exports and the host-integration functions that run on every call
// (all but solvicUseBridgeLibrary, whose job is to load a library).
std::span<const Export> exports();

}  // namespace bench
