/*
 * Loads the virtual unit's drop-in, looks up its two plug functions by name and binds them to one
 * unit number. A step that fails fills `reason` and returns an empty function, which the caller
 * must test for before calling.
 */
#include "mqtt/virtual_plug.h"

#include <dlfcn.h>

#include "common/context.h"
#include "common/dropin_search.h"

namespace solvic::cli::mqtt {

std::function<void(bool)> virtualPlugControl(std::uint32_t unit, std::string& reason) {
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
  using Control = int (*)(std::uint32_t);
  const auto unplug = reinterpret_cast<Control>(dlsym(library, "solvicVirtualUnplugUnit"));
  const auto plug = reinterpret_cast<Control>(dlsym(library, "solvicVirtualPlugUnit"));
  if (unplug == nullptr || plug == nullptr) {
    reason = "the drop-in " + dropin->string() + " has no plug control";
    return {};
  }
  // The library handle is not closed here, so the captured pointers stay valid after the return.
  return [unplug, plug, unit](bool plugged) { plugged ? plug(unit) : unplug(unit); };
}

}  // namespace solvic::cli::mqtt
