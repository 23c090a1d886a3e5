/*
 * Fills a Platform with functions that do no work, so a DeviceLink with no installed platform can
 * still call through its tables. Bridge entries answer with a failure status; the clock and output
 * entries simply return.
 */
#include "link/platform.h"

namespace solvic::link {
namespace {

constexpr BridgeStatus kFailed = 1;

BridgeStatus noDevices(void*, std::uint32_t*) { return kFailed; }
BridgeStatus noString(void*, std::uint32_t, char*, std::uint32_t) { return kFailed; }
BridgeStatus noOpen(void*, std::uint32_t, BridgeHandle*) { return kFailed; }
BridgeStatus noClose(void*, BridgeHandle) { return kFailed; }
// A failed read still stores its count, because the tracing table looks at *got whatever the
// status is.
BridgeStatus noRead(void*, BridgeHandle, std::uint8_t*, std::uint32_t, std::uint32_t* got) {
  *got = 0;
  return kFailed;
}
BridgeStatus noWrite(void*, BridgeHandle, const std::uint8_t*, std::uint32_t, std::uint32_t* written) {
  *written = 0;
  return kFailed;
}
BridgeStatus noFlush(void*, BridgeHandle, std::uint8_t, std::uint8_t) { return kFailed; }
BridgeStatus noSetTimeouts(void*, std::uint32_t, std::uint32_t) { return kFailed; }
BridgeStatus noGetTimeouts(void*, std::uint32_t* readMs, std::uint32_t* writeMs) {
  *readMs = 0;
  *writeMs = 0;
  return kFailed;
}
BridgeStatus noQueue(void*, BridgeHandle, std::uint32_t* waiting, std::uint32_t* queueStatus) {
  *waiting = 0;
  *queueStatus = 0;
  return kFailed;
}

// exchange() returns at the failed write, before its answer wait, whose window could not run out
// on a tick that stays 0.
std::uint32_t frozenTick(void*) { return 0; }
void noSleep(void*, std::uint32_t) {}
void dropMessage(void*, const char*, std::size_t) {}

}  // namespace

// sleepUs and nowUs stay null, so DeviceLink::sleepUs() and hasFineClock() both return false.
constexpr Platform kNullPlatform{
    {nullptr, noDevices, noString, noOpen, noClose, noRead, noWrite, noFlush, noSetTimeouts,
     noGetTimeouts, noQueue},
    {nullptr, frozenTick, noSleep},
    {nullptr, dropMessage},
};

}  // namespace solvic::link
