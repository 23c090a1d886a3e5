// The bridge table of the shipped library: each operation forwards to the
// vendor library, which is loaded when the device count is first asked for,
// or when the caller chooses one by path.
#include "platform/siusbxp_functions.h"
#include "platform/vendor_platform.h"

namespace solvic::platform {
namespace {

using link::BridgeHandle;
using link::BridgeStatus;

// Returned while the library is not loaded.
constexpr BridgeStatus kNotLoaded = -1;

constexpr std::size_t kReasonCapacity = 768;

struct Binding {
  SiUsbXpFunctions functions{};
  void* module = nullptr;
  bool loaded = false;
  // Why the last load failed; empty while loaded or before the first load.
  char reason[kReasonCapacity] = {};

  void install(const LoadedSiUsbXp& library) noexcept {
    if (loaded) unloadSiUsbXp(module);
    functions = library.functions;
    module = library.module;
    loaded = true;
    reason[0] = '\0';
  }
};

Binding& binding(void* context) noexcept { return *static_cast<Binding*>(context); }

SiHandle toSi(BridgeHandle handle) noexcept { return reinterpret_cast<SiHandle>(handle); }

// Every other operation is only reached after a device count succeeded, so
// this is the one place that loads; a failed load is tried again next time.
BridgeStatus getNumDevices(void* context, std::uint32_t* count) {
  Binding& b = binding(context);
  if (!b.loaded) {
    LoadedSiUsbXp library{};
    if (!loadSiUsbXp(nullptr, library, b.reason, sizeof b.reason)) return kNotLoaded;
    b.install(library);
  }
  return b.functions.getNumDevices(count);
}

BridgeStatus getProductString(void* context, std::uint32_t index, char* buffer,
                              std::uint32_t option) {
  Binding& b = binding(context);
  return b.loaded ? b.functions.getProductString(index, buffer, option) : kNotLoaded;
}

BridgeStatus open(void* context, std::uint32_t index, BridgeHandle* handle) {
  Binding& b = binding(context);
  if (!b.loaded) return kNotLoaded;
  SiHandle opened = nullptr;
  const BridgeStatus status = b.functions.open(index, &opened);
  *handle = reinterpret_cast<BridgeHandle>(opened);
  return status;
}

BridgeStatus close(void* context, BridgeHandle handle) {
  Binding& b = binding(context);
  return b.loaded ? b.functions.close(toSi(handle)) : kNotLoaded;
}

BridgeStatus read(void* context, BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                  std::uint32_t* got) {
  Binding& b = binding(context);
  return b.loaded ? b.functions.read(toSi(handle), buffer, wanted, got, nullptr) : kNotLoaded;
}

BridgeStatus write(void* context, BridgeHandle handle, const std::uint8_t* frame,
                   std::uint32_t length, std::uint32_t* written) {
  Binding& b = binding(context);
  // The vendor's write takes a mutable pointer but only reads the frame.
  return b.loaded ? b.functions.write(toSi(handle), const_cast<std::uint8_t*>(frame), length,
                                      written, nullptr)
                  : kNotLoaded;
}

BridgeStatus flushBuffers(void* context, BridgeHandle handle, std::uint8_t transmit,
                          std::uint8_t receive) {
  Binding& b = binding(context);
  return b.loaded ? b.functions.flushBuffers(toSi(handle), transmit, receive) : kNotLoaded;
}

BridgeStatus setTimeouts(void* context, std::uint32_t readMs, std::uint32_t writeMs) {
  Binding& b = binding(context);
  return b.loaded ? b.functions.setTimeouts(readMs, writeMs) : kNotLoaded;
}

BridgeStatus getTimeouts(void* context, std::uint32_t* readMs, std::uint32_t* writeMs) {
  Binding& b = binding(context);
  return b.loaded ? b.functions.getTimeouts(readMs, writeMs) : kNotLoaded;
}

BridgeStatus checkRxQueue(void* context, BridgeHandle handle, std::uint32_t* waiting,
                          std::uint32_t* queueStatus) {
  Binding& b = binding(context);
  return b.loaded ? b.functions.checkRxQueue(toSi(handle), waiting, queueStatus) : kNotLoaded;
}

const char* notLoadedReason(void* context) {
  const Binding& b = binding(context);
  return b.loaded || b.reason[0] == '\0' ? nullptr : b.reason;
}

bool choose(void* context, const char* path, char* reason, std::size_t capacity) {
  Binding& b = binding(context);
  if (path == nullptr) {
    // Back to the default search, at the next need.
    if (b.loaded) unloadSiUsbXp(b.module);
    b = Binding{};
    return true;
  }
  LoadedSiUsbXp library{};
  if (!loadSiUsbXp(path, library, reason, capacity)) return false;
  b.install(library);
  return true;
}

Binding gBinding;

const link::UsbBridge kVendorBridge{
    &gBinding, getNumDevices, getProductString, open,        close,       read,
    write,     flushBuffers,  setTimeouts,      getTimeouts, checkRxQueue};

const link::BridgeLibrary kVendorLibrary{&gBinding, notLoadedReason, choose};

}  // namespace

const link::UsbBridge& vendorBridge() noexcept { return kVendorBridge; }
const link::BridgeLibrary& vendorLibrary() noexcept { return kVendorLibrary; }

}  // namespace solvic::platform
