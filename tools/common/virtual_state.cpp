#include "common/virtual_state.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "common/dropin_search.h"
#include "common/exit_status.h"
#include "solvic_virtual_control.h"

namespace solvic::cli {
namespace {

// The drop-in's account of its state file, or 0 when it has none to give.
int stateProblem(std::string& message) {
  using Problem = std::int32_t (*)(char*, std::uint32_t);
  static const auto problem =
      reinterpret_cast<Problem>(virtualDropinControl("solvicVirtualStateProblem"));
  if (problem == nullptr) return 0;
  char text[1024] = {};
  const int kind = problem(text, sizeof text);
  message = text;
  return kind;
}

}  // namespace

void* virtualDropinControl(const char* name) {
  std::vector<std::string> tried;
  const auto dropin = findVirtualDropin(tried);
  if (!dropin) return nullptr;
    // The library loaded the drop-in by this path already: loading it again
    // gives the same instance, with the same unit.
#if defined(_WIN32)
  HMODULE module = LoadLibraryW(dropin->wstring().c_str());
  return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
#else
  void* module = dlopen(dropin->c_str(), RTLD_NOW);
  return module ? dlsym(module, name) : nullptr;
#endif
}

int refuseUnusableVirtualState(const GlobalOptions& options) {
  if (!options.useVirtual || options.startsVirtualUnitAfresh) return kExitSuccess;
  std::string message;
  if (stateProblem(message) == SOLVIC_VIRTUAL_STATE_REFUSED) return usageError(message);
  return kExitSuccess;
}

int withVirtualStateKept(const GlobalOptions& options, int status) {
  if (!options.useVirtual) return status;
  std::string message;
  const int kind = stateProblem(message);
  // A reset that found its file refused has said so already.
  if (kind == SOLVIC_VIRTUAL_STATE_NOT_WRITTEN ||
      (kind == SOLVIC_VIRTUAL_STATE_REFUSED && options.startsVirtualUnitAfresh &&
       status == kExitSuccess)) {
    std::fprintf(stderr, "solvic: %s\n", message.c_str());
    return status == kExitSuccess ? int(kExitFailed) : status;
  }
  return status;
}

std::string virtualStateWriteFailure() {
  std::string message;
  return stateProblem(message) == SOLVIC_VIRTUAL_STATE_NOT_WRITTEN ? message : std::string();
}

bool resetVirtualUnit(std::string& error, int& status) {
  using Reset = void (*)();
  const auto reset = reinterpret_cast<Reset>(virtualDropinControl("solvicVirtualReset"));
  if (reset == nullptr) {
    error = "reset needs the virtual unit: give --virtual";
    status = kExitUsage;
    return false;
  }
  reset();
  // Asked before anything says the unit starts afresh: a file that is no
  // state, or one that could not be written, is no fresh start on the disk.
  if (const int kind = stateProblem(error); kind != 0) {
    status = kExitFailed;
    return false;
  }
  return true;
}

}  // namespace solvic::cli
