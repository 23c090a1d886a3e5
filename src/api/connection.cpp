// Exported connection operations.
#include "link/device_link.h"
#include "solvic.h"

using solvic::link::processLink;

extern "C" {

SOLVIC_API bool usbOpen(void) noexcept { return processLink().usbOpen(); }

SOLVIC_API bool usbClose(void) noexcept { return processLink().usbClose(); }

SOLVIC_API bool checkSolvicUsb(void) noexcept { return processLink().checkSolvicUsb(); }

}  // extern "C"
