// Exported connection operations.
#include "api/call_guard.h"
#include "link/device_link.h"
#include "solvic.h"

using solvic::api::serve;
using solvic::link::processLink;

extern "C" {

SOLVIC_API bool usbOpen(void) noexcept {
  // __func__ is evaluated outside the lambda, so a refusal names usbOpen; inside the lambda it
  // would name the lambda's own call operator.
  return serve(__func__, [] { return processLink().usbOpen(); });
}

SOLVIC_API bool usbClose(void) noexcept {
  return serve(__func__, [] { return processLink().usbClose(); });
}

SOLVIC_API bool checkSolvicUsb(void) noexcept {
  return serve(__func__, [] { return processLink().checkSolvicUsb(); });
}

}  // extern "C"
