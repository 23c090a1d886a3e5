/*
 * Turns two kinds of refused call into a failure record: serve() reports a nested call here
 * without taking the lock, and call bodies report null pointers while holding it.
 */
#include "api/call_guard.h"

namespace solvic::api {

void refuseNestedCall(const char* function) noexcept {
  link::fail(SOLVIC_FAILURE_ARGUMENT)
      .text(function)
      .text(
          " was called from inside a handler of the library, which is not allowed, so it did "
          "nothing.");
}

bool refuseNull(std::string_view what) noexcept {
  link::fail(SOLVIC_FAILURE_ARGUMENT)
      .text("A null pointer was passed for the ")
      .text(what)
      .text(", so nothing was sent.");
  return false;
}

}  // namespace solvic::api
