/* A bridge library with no device behind it, in plain C: nothing in it keeps
 * it loaded once its last user closes it (a C++ library's unique symbols
 * would), so a test can see whether the library that chose it lets it go. */
#include <stdint.h>

#define BARE_EXPORT __attribute__((visibility("default")))
#define BARE_UNSUPPORTED 0xFF

BARE_EXPORT int32_t SI_GetNumDevices(uint32_t* count) {
  *count = 0;
  return 0;
}
BARE_EXPORT int32_t SI_GetProductString(uint32_t index, void* buffer, uint32_t option) {
  (void)index, (void)buffer, (void)option;
  return BARE_UNSUPPORTED;
}
BARE_EXPORT int32_t SI_Open(uint32_t index, void** handle) {
  (void)index, (void)handle;
  return BARE_UNSUPPORTED;
}
BARE_EXPORT int32_t SI_Close(void* handle) {
  (void)handle;
  return BARE_UNSUPPORTED;
}
BARE_EXPORT int32_t SI_Read(void* handle, void* buffer, uint32_t wanted, uint32_t* got,
                            void* overlapped) {
  (void)handle, (void)buffer, (void)wanted, (void)got, (void)overlapped;
  return BARE_UNSUPPORTED;
}
BARE_EXPORT int32_t SI_Write(void* handle, void* buffer, uint32_t length, uint32_t* written,
                             void* overlapped) {
  (void)handle, (void)buffer, (void)length, (void)written, (void)overlapped;
  return BARE_UNSUPPORTED;
}
BARE_EXPORT int32_t SI_FlushBuffers(void* handle, uint8_t transmit, uint8_t receive) {
  (void)handle, (void)transmit, (void)receive;
  return BARE_UNSUPPORTED;
}
BARE_EXPORT int32_t SI_SetTimeouts(uint32_t readMs, uint32_t writeMs) {
  (void)readMs, (void)writeMs;
  return BARE_UNSUPPORTED;
}
BARE_EXPORT int32_t SI_GetTimeouts(uint32_t* readMs, uint32_t* writeMs) {
  (void)readMs, (void)writeMs;
  return BARE_UNSUPPORTED;
}
BARE_EXPORT int32_t SI_CheckRXQueue(void* handle, uint32_t* waiting, uint32_t* queueStatus) {
  (void)handle, (void)waiting, (void)queueStatus;
  return BARE_UNSUPPORTED;
}
