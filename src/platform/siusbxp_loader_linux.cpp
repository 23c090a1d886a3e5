// Binds the bridge library by name through the dynamic loader.
#include <dlfcn.h>

#include "platform/siusbxp_functions.h"

namespace solvic::platform {
namespace {

// A bare name: the loader's ordinary search (its cache, the system
// directories, LD_LIBRARY_PATH), never a path relative to the working
// directory.
constexpr const char* kLibraryName = "libSiUSBXp.so";

template <typename Function>
bool bind(void* library, const char* name, Function& function) noexcept {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

bool loadSiUsbXp(SiUsbXpFunctions& functions) noexcept {
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;

  SiUsbXpFunctions bound{};
  const bool complete = bind(library, "SI_GetNumDevices", bound.getNumDevices) &&
                        bind(library, "SI_GetProductString", bound.getProductString) &&
                        bind(library, "SI_Open", bound.open) &&
                        bind(library, "SI_Close", bound.close) &&
                        bind(library, "SI_Read", bound.read) &&
                        bind(library, "SI_Write", bound.write) &&
                        bind(library, "SI_FlushBuffers", bound.flushBuffers) &&
                        bind(library, "SI_SetTimeouts", bound.setTimeouts) &&
                        bind(library, "SI_GetTimeouts", bound.getTimeouts) &&
                        bind(library, "SI_CheckRXQueue", bound.checkRxQueue);
  if (!complete) {
    dlclose(library);
    return false;
  }
  functions = bound;
  return true;
}

}  // namespace solvic::platform
