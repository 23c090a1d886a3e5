// Binds the bridge library through the dynamic loader: by name through the
// loader's ordinary search, or from the path the caller chose.
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <cstdio>

#include "platform/siusbxp_functions.h"

namespace solvic::platform {
namespace {

// A bare name: the loader's ordinary search (its cache, the system
// directories, LD_LIBRARY_PATH), never a path relative to the working
// directory.
constexpr const char* kLibraryName = "libSiUSBXp.so";

// The loader's own message for the failure just seen.
void describe(char* reason, std::size_t capacity) noexcept {
  const char* message = dlerror();
  std::snprintf(reason, capacity, "%s", message ? message : "the dynamic loader gave no reason");
}

template <typename Function>
bool bind(void* library, const char* name, Function& function) noexcept {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

bool loadSiUsbXp(const char* path, LoadedSiUsbXp& loaded, char* reason,
                 std::size_t capacity) noexcept {
  dlerror();  // forget any earlier message
  void* library = dlopen(path ? path : kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    describe(reason, capacity);
    return false;
  }

  SiUsbXpFunctions bound{};
  const bool complete =
      bind(library, "SI_GetNumDevices", bound.getNumDevices) &&
      bind(library, "SI_GetProductString", bound.getProductString) &&
      bind(library, "SI_Open", bound.open) && bind(library, "SI_Close", bound.close) &&
      bind(library, "SI_Read", bound.read) && bind(library, "SI_Write", bound.write) &&
      bind(library, "SI_FlushBuffers", bound.flushBuffers) &&
      bind(library, "SI_SetTimeouts", bound.setTimeouts) &&
      bind(library, "SI_GetTimeouts", bound.getTimeouts) &&
      bind(library, "SI_CheckRXQueue", bound.checkRxQueue);
  if (!complete) {
    describe(reason, capacity);
    dlclose(library);
    return false;
  }
  loaded = {bound, library};
  return true;
}

void unloadSiUsbXp(void* module) noexcept { dlclose(module); }

bool describeSiUsbXp(const LoadedSiUsbXp& loaded, char* key, std::size_t keyCapacity, char* path,
                     std::size_t pathCapacity) noexcept {
  if (keyCapacity == 0 || pathCapacity < PATH_MAX) return false;
  link_map* map = nullptr;
  if (dlinfo(loaded.module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr || realpath(map->l_name, path) == nullptr) {
    return false;
  }
  // A bridge library may name its unit itself (the virtual unit names its
  // state file, or nothing for a unit of this process alone).
  using ShareKeyFn = const char* (*)();
  void* symbol = dlsym(loaded.module, "SolvicBridgeShareKey");
  const char* named = path;
  if (symbol != nullptr) named = reinterpret_cast<ShareKeyFn>(symbol)();
  if (named == nullptr) named = "";
  const std::size_t length = strnlen(named, keyCapacity - 1);
  std::memcpy(key, named, length);
  key[length] = '\0';
  return true;
}

}  // namespace solvic::platform
