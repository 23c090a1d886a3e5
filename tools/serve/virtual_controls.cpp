#include "serve/virtual_controls.h"

#include "common/system_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace solvic::cli::serve {
namespace {

#if defined(_WIN32)
using Module = HMODULE;
// By its wide name: the ANSI call would read the UTF-8 path in the ANSI code
// page, which is UTF-8 only where the manifest could make it so.
Module load(const std::string& path) { return LoadLibraryW(pathFromUtf8(path).c_str()); }
void* find(Module module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}
std::string loaderError() { return "error " + std::to_string(GetLastError()); }
#else
using Module = void*;
// The library loaded the drop-in by this path already: this is the same
// instance, with the same unit.
Module load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW); }
void* find(Module module, const char* name) { return dlsym(module, name); }
std::string loaderError() {
  const char* text = dlerror();
  return text ? text : "unknown loader error";
}
#endif

template <typename Function>
bool bind(Module module, const char* name, Function& function, std::string& error) {
  void* symbol = find(module, name);
  if (symbol == nullptr) {
    error = std::string("the virtual unit's drop-in has no ") + name;
    return false;
  }
  function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

std::optional<VirtualControls> VirtualControls::open(const std::string& path, std::uint32_t unit,
                                                     std::string& error) {
  Module module = load(path);
  if (module == nullptr) {
    error = "cannot load the virtual unit's drop-in " + path + ": " + loaderError();
    return std::nullopt;
  }
  VirtualControls controls;
  controls.unit_ = unit;
  if (!bind(module, "solvicVirtualPlugUnit", controls.plug_, error) ||
      !bind(module, "solvicVirtualUnplugUnit", controls.unplug_, error) ||
      !bind(module, "solvicVirtualUnitPlugged", controls.plugged_, error) ||
      !bind(module, "solvicVirtualUnitParameter", controls.parameter_, error))
    return std::nullopt;
  return controls;
}

}  // namespace solvic::cli::serve
