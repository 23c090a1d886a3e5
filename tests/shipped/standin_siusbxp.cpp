// A stand-in for the vendor's bridge library: it exports the ten operations
// under their names and forwards them to a scripted bridge, which the test
// program reaches through solvicStandinBridge().
#include "platform/siusbxp_abi.h"
#include "support/scripted_bridge.h"

using solvic::link::BridgeHandle;
using solvic::testing::FakeClock;
using solvic::testing::ScriptedBridge;

namespace {

FakeClock gClock;
ScriptedBridge gBridge{gClock};
const solvic::link::UsbBridge gTable = gBridge.table();

BridgeHandle toHandle(SiHandle handle) { return reinterpret_cast<BridgeHandle>(handle); }

}  // namespace

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

STANDIN_EXPORT ScriptedBridge* solvicStandinBridge() { return &gBridge; }

// The scripted devices live in the test's process: nothing to share with
// another program.
STANDIN_EXPORT const char* SolvicBridgeShareKey() { return nullptr; }

STANDIN_EXPORT SiStatus SI_GetNumDevices(uint32_t* count) {
  return gTable.getNumDevices(gTable.context, count);
}
STANDIN_EXPORT SiStatus SI_GetProductString(uint32_t index, void* buffer, uint32_t option) {
  return gTable.getProductString(gTable.context, index, static_cast<char*>(buffer), option);
}
STANDIN_EXPORT SiStatus SI_Open(uint32_t index, SiHandle* handle) {
  BridgeHandle opened = 0;
  const SiStatus status = gTable.open(gTable.context, index, &opened);
  *handle = reinterpret_cast<SiHandle>(opened);
  return status;
}
STANDIN_EXPORT SiStatus SI_Close(SiHandle handle) {
  return gTable.close(gTable.context, toHandle(handle));
}
// Built once more without SI_Read: a bridge library that lacks a function.
#ifndef STANDIN_WITHOUT_READ
STANDIN_EXPORT SiStatus SI_Read(SiHandle handle, void* buffer, uint32_t wanted, uint32_t* got,
                                void* overlapped) {
  if (overlapped != nullptr) return 0x7F;  // the library never reads asynchronously
  return gTable.read(gTable.context, toHandle(handle), static_cast<uint8_t*>(buffer), wanted, got);
}
#endif
STANDIN_EXPORT SiStatus SI_Write(SiHandle handle, void* buffer, uint32_t length, uint32_t* written,
                                 void* overlapped) {
  if (overlapped != nullptr) return 0x7F;
  return gTable.write(gTable.context, toHandle(handle), static_cast<const uint8_t*>(buffer), length,
                      written);
}
STANDIN_EXPORT SiStatus SI_FlushBuffers(SiHandle handle, uint8_t transmit, uint8_t receive) {
  return gTable.flushBuffers(gTable.context, toHandle(handle), transmit, receive);
}
STANDIN_EXPORT SiStatus SI_SetTimeouts(uint32_t readMs, uint32_t writeMs) {
  return gTable.setTimeouts(gTable.context, readMs, writeMs);
}
STANDIN_EXPORT SiStatus SI_GetTimeouts(uint32_t* readMs, uint32_t* writeMs) {
  return gTable.getTimeouts(gTable.context, readMs, writeMs);
}
STANDIN_EXPORT SiStatus SI_CheckRXQueue(SiHandle handle, uint32_t* waiting, uint32_t* status) {
  return gTable.checkRxQueue(gTable.context, toHandle(handle), waiting, status);
}

// For programs that do not share the scripted bridge's C++ type.
STANDIN_EXPORT void solvicStandinAttach(const char* serial) { gBridge.attach(serial); }
