// Points the process's connection at the vendor platform when the shared
// library is loaded. Nothing is opened or loaded here: the bridge library is
// loaded on the first device operation.
#include "link/device_link.h"
#include "platform/vendor_platform.h"

namespace solvic::platform {

const link::Platform& vendorPlatform() noexcept {
  static const link::Platform platform{vendorBridge(), systemClock(), standardOutput(),
                                       vendorLibrary()};
  return platform;
}

namespace {

[[maybe_unused]] const bool gInstalled = [] {
  link::processLink().usePlatform(vendorPlatform());
  return true;
}();

}  // namespace
}  // namespace solvic::platform
