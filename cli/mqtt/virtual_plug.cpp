/*
 * Finds and loads the virtual unit's drop-in and returns a function that plugs the unit in on true
 * and unplugs it on false. On failure that function is empty and reason says why, so callers must
 * test it before calling.
 */
#include "mqtt/virtual_plug.h"

#include <dlfcn.h>

#include "context.h"

namespace solvic::cli::mqtt {

std::function<void(bool)> virtualPlugControl(std::string& reason) {
  std::vector<std::string> tried;
  const auto dropin = findVirtualDropin(tried);
  if (!dropin) {
    reason = "the virtual unit's drop-in is not found";
    return {};
  }
  // Loading the path the library loaded gives its instance, not a second one.
  void* library = dlopen(dropin->c_str(), RTLD_NOW);
  if (library == nullptr) {
    reason = dlerror();
    return {};
  }
  using Control = void (*)();
  const auto unplug = reinterpret_cast<Control>(dlsym(library, "solvicVirtualUnplug"));
  const auto plug = reinterpret_cast<Control>(dlsym(library, "solvicVirtualPlug"));
  if (unplug == nullptr || plug == nullptr) {
    reason = "the drop-in " + dropin->string() + " has no plug control";
    return {};
  }
  // The library stays open because both captured pointers lead into it.
  return [unplug, plug](bool plugged) { plugged ? plug() : unplug(); };
}

}  // namespace solvic::cli::mqtt
