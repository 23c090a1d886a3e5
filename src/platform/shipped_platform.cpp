// Points the process's connection at the vendor platform when the shared
// library is loaded. Nothing is opened or loaded here: the bridge library is
// loaded on the first device operation.
#include "link/device_link.h"
#include "platform/vendor_platform.h"

namespace solvic::api {
// Starts the recording that SOLVIC_RECORD asks for; a file that cannot be
// created is said once on standard error, and the program runs on.
void recordFromEnvironment() noexcept;
}  // namespace solvic::api

namespace solvic::platform {

const link::Platform& vendorPlatform() noexcept {
  static const link::Platform platform{vendorBridge(), systemClock(), standardOutput(),
                                       vendorLibrary()};
  return platform;
}

namespace {

[[maybe_unused]] const bool gInstalled = []() noexcept {
  link::processLink().usePlatform(vendorPlatform());
  // SOLVIC_RECORD=FILE records the whole run of a program that never asks
  // for it.
  api::recordFromEnvironment();
  return true;
}();

}  // namespace
}  // namespace solvic::platform

// Named by every program linked with the static library (see
// cmake/static_library.cmake), so that the linker keeps this object and the
// installation above with it. The shared library does not export it.
extern "C" void solvicShippedPlatformAnchor() {}
