// Host-integration functions: placeholders that keep the defaults (messages
// on standard output, no trace, no failure detail).
#include "solvic.h"

extern "C" {

SOLVIC_API void solvicSetMessageHandler(SolvicMessageHandler, void*) noexcept {}
SOLVIC_API void solvicSetTraceHandler(SolvicTraceHandler, void*) noexcept {}
SOLVIC_API SOLVIC_FAILURE solvicLastFailure(void) noexcept { return SOLVIC_FAILURE_NONE; }
SOLVIC_API const char* solvicLastFailureText(void) noexcept { return ""; }
SOLVIC_API bool solvicUseBridgeLibrary(const char*) noexcept { return false; }
SOLVIC_API bool solvicListDevices(SolvicDeviceVisitor, void*) noexcept { return false; }
SOLVIC_API const char* solvicLibraryVersion(void) noexcept { return "1.0.0"; }
SOLVIC_API bool solvicSetAnswerWait(uint32_t) noexcept { return true; }

}  // extern "C"
