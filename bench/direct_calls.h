// The baseline: the bridge calls that an export makes, made directly through
// pointers bound with dlsym, with no library in between. It does what the
// job itself needs (build the frame, judge the echo, copy the data) and no
// more: no clock, no time-out bookkeeping beyond the bridge calls, no lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/siusbxp_abi.h"
#include "solvic.h"

namespace bench {

struct BridgeFunctions {
  SiGetNumDevicesFn getNumDevices = nullptr;
  SiGetProductStringFn getProductString = nullptr;
  SiOpenFn open = nullptr;
  SiCloseFn close = nullptr;
  SiReadFn read = nullptr;
  SiWriteFn write = nullptr;
  SiFlushBuffersFn flushBuffers = nullptr;
  SiSetTimeoutsFn setTimeouts = nullptr;
  SiGetTimeoutsFn getTimeouts = nullptr;
  SiCheckRxQueueFn checkRxQueue = nullptr;
};

// Binds the ten operations of the bridge library at `path` (the instance
// that the control library loaded from the same path). False when any is
// missing.
bool bindBridge(const char* path, BridgeFunctions& functions);

// What the direct caller reports to, as the control library would: the same
// handlers, called at the same points.
struct Observers {
  SolvicTraceHandler trace = nullptr;
  void* traceContext = nullptr;
  SolvicMessageHandler message = nullptr;
  void* messageContext = nullptr;
};

class DirectUnit {
 public:
  explicit DirectUnit(const BridgeFunctions& bridge) : bridge_(bridge) {}

  void observe(const Observers& observers) { observers_ = observers; }
  // Holds the device open across operations, like usbOpen(); release() ends
  // it.
  bool hold();
  void release();

  // The exports' work, done directly.
  bool setParameter(std::uint8_t id, std::uint8_t value);
  bool readBlock(std::uint8_t selector, std::uint8_t length, unsigned char* buffer,
                 std::uint8_t window);
  bool tagged(std::uint8_t code, std::string_view tag, const std::uint8_t* head,
              std::uint32_t headLength, const void* body, std::uint32_t bodyLength,
              std::string_view acknowledged, std::string_view refused);
  bool writeEdid(std::uint8_t target, const unsigned char* edid);
  bool readEdid(std::uint8_t selection, unsigned char* edid);

 private:
  bool openForCall();
  void closeAfterCall();
  bool exchange(const std::uint8_t* frame, std::uint32_t length, std::uint32_t minimum,
                std::uint8_t* response);
  void print(std::string_view text);
  void pauseMs(std::uint32_t milliseconds);

  const BridgeFunctions& bridge_;
  Observers observers_{};
  SiHandle handle_ = nullptr;
  bool held_ = false;
};

}  // namespace bench
