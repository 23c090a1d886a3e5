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

// What the operations reach while no library is loaded: each reports
// kNotLoaded. With these in place the forwarding below tests nothing, so each
// bridge call costs one jump more than calling the vendor library directly.
namespace unloaded {
SiStatus SIUSBXP_CALL getNumDevices(uint32_t*) { return kNotLoaded; }
SiStatus SIUSBXP_CALL getProductString(uint32_t, void*, uint32_t) { return kNotLoaded; }
SiStatus SIUSBXP_CALL open(uint32_t, SiHandle*) { return kNotLoaded; }
SiStatus SIUSBXP_CALL close(SiHandle) { return kNotLoaded; }
SiStatus SIUSBXP_CALL read(SiHandle, void*, uint32_t, uint32_t*, void*) { return kNotLoaded; }
SiStatus SIUSBXP_CALL write(SiHandle, void*, uint32_t, uint32_t*, void*) { return kNotLoaded; }
SiStatus SIUSBXP_CALL flushBuffers(SiHandle, uint8_t, uint8_t) { return kNotLoaded; }
SiStatus SIUSBXP_CALL setTimeouts(uint32_t, uint32_t) { return kNotLoaded; }
SiStatus SIUSBXP_CALL getTimeouts(uint32_t*, uint32_t*) { return kNotLoaded; }
SiStatus SIUSBXP_CALL checkRxQueue(SiHandle, uint32_t*, uint32_t*) { return kNotLoaded; }

constexpr SiUsbXpFunctions kFunctions{
    getNumDevices, getProductString, open,        close,       read,
    write,         flushBuffers,     setTimeouts, getTimeouts, checkRxQueue};
}  // namespace unloaded

struct Binding {
  SiUsbXpFunctions functions = unloaded::kFunctions;
  // The loaded library; null until one is loaded.
  void* module = nullptr;
  // Why the last load failed; empty while loaded or before the first load.
  char reason[kReasonCapacity] = {};

  bool loaded() const noexcept { return module != nullptr; }

  void install(const LoadedSiUsbXp& library) noexcept {
    if (loaded()) unloadSiUsbXp(module);
    functions = library.functions;
    module = library.module;
    reason[0] = '\0';
  }
};

Binding& binding(void* context) noexcept { return *static_cast<Binding*>(context); }

// The bridge's handles are integers in its C interface.
SiHandle toSi(BridgeHandle handle) noexcept {
  return reinterpret_cast<SiHandle>(handle);  // NOLINT(performance-no-int-to-ptr)
}

// Loads the library by the default search unless one is loaded.
bool ensureLoaded(Binding& b) noexcept {
  if (b.loaded()) return true;
  LoadedSiUsbXp library{};
  if (!loadSiUsbXp(nullptr, library, b.reason, sizeof b.reason)) return false;
  b.install(library);
  return true;
}

// Every other operation is only reached after a device count succeeded, so
// this is the one place that loads; a failed load is tried again next time.
BridgeStatus getNumDevices(void* context, std::uint32_t* count) {
  Binding& b = binding(context);
  if (!ensureLoaded(b)) return kNotLoaded;
  return b.functions.getNumDevices(count);
}

BridgeStatus getProductString(void* context, std::uint32_t index, char* buffer,
                              std::uint32_t option) {
  return binding(context).functions.getProductString(index, buffer, option);
}

BridgeStatus open(void* context, std::uint32_t index, BridgeHandle* handle) {
  SiHandle opened = nullptr;
  const BridgeStatus status = binding(context).functions.open(index, &opened);
  *handle = reinterpret_cast<BridgeHandle>(opened);
  return status;
}

BridgeStatus close(void* context, BridgeHandle handle) {
  return binding(context).functions.close(toSi(handle));
}

BridgeStatus read(void* context, BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                  std::uint32_t* got) {
  return binding(context).functions.read(toSi(handle), buffer, wanted, got, nullptr);
}

BridgeStatus write(void* context, BridgeHandle handle, const std::uint8_t* frame,
                   std::uint32_t length, std::uint32_t* written) {
  // The vendor's write takes a mutable pointer but only reads the frame.
  return binding(context).functions.write(toSi(handle), const_cast<std::uint8_t*>(frame), length,
                                          written, nullptr);
}

BridgeStatus flushBuffers(void* context, BridgeHandle handle, std::uint8_t transmit,
                          std::uint8_t receive) {
  return binding(context).functions.flushBuffers(toSi(handle), transmit, receive);
}

BridgeStatus setTimeouts(void* context, std::uint32_t readMs, std::uint32_t writeMs) {
  return binding(context).functions.setTimeouts(readMs, writeMs);
}

BridgeStatus getTimeouts(void* context, std::uint32_t* readMs, std::uint32_t* writeMs) {
  return binding(context).functions.getTimeouts(readMs, writeMs);
}

BridgeStatus checkRxQueue(void* context, BridgeHandle handle, std::uint32_t* waiting,
                          std::uint32_t* queueStatus) {
  return binding(context).functions.checkRxQueue(toSi(handle), waiting, queueStatus);
}

const char* notLoadedReason(void* context) {
  const Binding& b = binding(context);
  return b.loaded() || b.reason[0] == '\0' ? nullptr : b.reason;
}

bool choose(void* context, const char* path, char* reason, std::size_t capacity) {
  Binding& b = binding(context);
  if (path == nullptr) {
    // Back to the default search, at the next need.
    if (b.loaded()) unloadSiUsbXp(b.module);
    b = Binding{};
    return true;
  }
  LoadedSiUsbXp library{};
  if (!loadSiUsbXp(path, library, reason, capacity)) return false;
  b.install(library);
  return true;
}

bool shareKey(void* context, char* key, std::size_t keyCapacity, char* path,
              std::size_t pathCapacity) {
  Binding& b = binding(context);
  if (!ensureLoaded(b)) return false;
  return describeSiUsbXp(LoadedSiUsbXp{b.functions, b.module}, key, keyCapacity, path,
                         pathCapacity);
}

Binding gBinding;

const link::UsbBridge kVendorBridge{
    &gBinding, getNumDevices, getProductString, open,        close,       read,
    write,     flushBuffers,  setTimeouts,      getTimeouts, checkRxQueue};

const link::BridgeLibrary kVendorLibrary{&gBinding, notLoadedReason, choose, shareKey};

}  // namespace

const link::UsbBridge& vendorBridge() noexcept { return kVendorBridge; }
const link::BridgeLibrary& vendorLibrary() noexcept { return kVendorLibrary; }

}  // namespace solvic::platform
