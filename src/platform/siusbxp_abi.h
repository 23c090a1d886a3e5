// Our own declarations of the ten operations of the vendor's USB bridge
// library, written from their argument lists: every one returns a 32-bit
// status (0 for success) and takes unsigned 32-bit counts, indexes, lengths
// and time-outs, a pointer-sized handle, 8-bit flush flags and a null
// overlapped-operation pointer as the last argument of read and write.
//
// The binding of the shipped library uses these function types; the stand-in
// bridge libraries of the tests and the virtual unit implement them.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define SIUSBXP_CALL __stdcall
#else
#define SIUSBXP_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SiStatus;
typedef void* SiHandle;

typedef SiStatus(SIUSBXP_CALL* SiGetNumDevicesFn)(uint32_t* numDevices);
typedef SiStatus(SIUSBXP_CALL* SiGetProductStringFn)(uint32_t deviceIndex, void* buffer,
                                                     uint32_t option);
typedef SiStatus(SIUSBXP_CALL* SiOpenFn)(uint32_t deviceIndex, SiHandle* handle);
typedef SiStatus(SIUSBXP_CALL* SiCloseFn)(SiHandle handle);
typedef SiStatus(SIUSBXP_CALL* SiReadFn)(SiHandle handle, void* buffer, uint32_t bytesToRead,
                                         uint32_t* bytesRead, void* overlapped);
typedef SiStatus(SIUSBXP_CALL* SiWriteFn)(SiHandle handle, void* buffer, uint32_t bytesToWrite,
                                          uint32_t* bytesWritten, void* overlapped);
typedef SiStatus(SIUSBXP_CALL* SiFlushBuffersFn)(SiHandle handle, uint8_t flushTransmit,
                                                 uint8_t flushReceive);
typedef SiStatus(SIUSBXP_CALL* SiSetTimeoutsFn)(uint32_t readTimeoutMs, uint32_t writeTimeoutMs);
typedef SiStatus(SIUSBXP_CALL* SiGetTimeoutsFn)(uint32_t* readTimeoutMs, uint32_t* writeTimeoutMs);
typedef SiStatus(SIUSBXP_CALL* SiCheckRxQueueFn)(SiHandle handle, uint32_t* bytesInQueue,
                                                 uint32_t* queueStatus);

// The names and ordinals under which the bridge library exports them.
#define SIUSBXP_ORDINAL_GET_NUM_DEVICES 1
#define SIUSBXP_ORDINAL_GET_PRODUCT_STRING 2
#define SIUSBXP_ORDINAL_OPEN 3
#define SIUSBXP_ORDINAL_CLOSE 4
#define SIUSBXP_ORDINAL_READ 6
#define SIUSBXP_ORDINAL_WRITE 7
#define SIUSBXP_ORDINAL_FLUSH_BUFFERS 9
#define SIUSBXP_ORDINAL_SET_TIMEOUTS 10
#define SIUSBXP_ORDINAL_GET_TIMEOUTS 11
#define SIUSBXP_ORDINAL_CHECK_RX_QUEUE 12

#ifdef __cplusplus
}
#endif
