// How every exported function is served: one call at a time in the whole
// process, with this thread's failure record cleared first, and a call made
// from inside a handler (which already holds the lock) refused instead of
// deadlocking.
#pragma once

#include <mutex>
#include <string_view>

#include "api/call_lock.h"
#include "link/failure.h"

namespace solvic::api {

// Held by every call for its whole length; handlers run under it. On Linux it
// is constant initialized; the std::mutex used elsewhere is initialized when
// the library is loaded, before any caller can reach an export.
inline CallLock gCallLock;

// Records the refusal of `function`, called from inside a handler.
void refuseNestedCall(const char* function) noexcept;

// Records that a null pointer was passed for `what` ("buffer", "EDID", ...)
// and returns false.
bool refuseNull(std::string_view what) noexcept;

// Ends the shared unit's transaction of the call that just returned.
void endSharedCall() noexcept;

// Runs `body` (returning bool) as the call of `function`.
template <typename Body>
bool serve(const char* function, Body body) noexcept {
  link::ThreadRecord* const record = link::beginCall();
  if (record == nullptr) {
    refuseNestedCall(function);
    return false;
  }
  bool succeeded;
  {
    const std::lock_guard<CallLock> lock(gCallLock);
    succeeded = body();
    endSharedCall();
  }
  link::endCall(*record, succeeded);
  return succeeded;
}

}  // namespace solvic::api
