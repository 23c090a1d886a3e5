#include "api/call_guard.h"

#include "link/device_link.h"

namespace solvic::api {

void refuseNestedCall(const char* function) noexcept {
  link::fail(SOLVIC_FAILURE_ARGUMENT)
      .text(function)
      .text(
          " was called from inside a handler of the library, which is not allowed, so it did "
          "nothing.");
}

void endSharedCall() noexcept { link::processLink().sharing().endCall(); }

bool refuseNull(std::string_view what) noexcept {
  link::fail(SOLVIC_FAILURE_ARGUMENT)
      .text("A null pointer was passed for the ")
      .text(what)
      .text(", so nothing was sent.");
  return false;
}

}  // namespace solvic::api
