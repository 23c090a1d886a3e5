// The virtual unit's drop-in in a test program of the tools: the library
// loads it by path (SOLVIC_TEST_DROPIN), and the test reaches the instance
// that the library uses through its control functions, to read the unit's
// parameters back and to inject faults. POSIX only (dlopen).
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "solvic.h"

namespace solvic::testing {

// Ordinals of the bridge operations, as solvicVirtualFailNext() takes them.
inline constexpr std::uint32_t kBridgeGetNumDevices = 1;
inline constexpr std::uint32_t kBridgeOpen = 3;
inline constexpr std::uint32_t kBridgeRead = 6;
inline constexpr std::uint32_t kBridgeWrite = 7;
// Answer faults of solvicVirtualFaultAnswer().
inline constexpr std::uint32_t kNoAnswer = 1;
inline constexpr std::uint32_t kShortAnswer = 2;
inline constexpr std::uint32_t kWrongEcho = 3;

struct VirtualDropin {
  void (*reset)();
  void (*unplug)();
  void (*plug)();
  std::int32_t (*parameter)(std::uint8_t id);
  int (*failNext)(std::uint32_t ordinal, std::uint32_t times, std::int32_t status);
  int (*faultAnswer)(std::uint32_t requestsFromNow, std::uint32_t fault, std::uint32_t keep);
  void (*clearFaults)();
  std::uint32_t (*openHandles)();
};

// The drop-in that the library uses, loaded on first use.
inline VirtualDropin& virtualDropin() {
  static VirtualDropin control = [] {
    if (!solvicUseBridgeLibrary(SOLVIC_TEST_DROPIN))
      throw std::runtime_error("the library does not take the drop-in " +
                               std::string(SOLVIC_TEST_DROPIN));
    // The same file again: the instance that the library loaded.
    void* dropin = dlopen(SOLVIC_TEST_DROPIN, RTLD_NOW);
    if (dropin == nullptr) throw std::runtime_error(dlerror());
    auto symbol = [&](const char* name) {
      void* found = dlsym(dropin, name);
      if (found == nullptr) throw std::runtime_error(name);
      return found;
    };
    return VirtualDropin{
        reinterpret_cast<void (*)()>(symbol("solvicVirtualReset")),
        reinterpret_cast<void (*)()>(symbol("solvicVirtualUnplug")),
        reinterpret_cast<void (*)()>(symbol("solvicVirtualPlug")),
        reinterpret_cast<std::int32_t (*)(std::uint8_t)>(symbol("solvicVirtualParameter")),
        reinterpret_cast<int (*)(std::uint32_t, std::uint32_t, std::int32_t)>(
            symbol("solvicVirtualFailNext")),
        reinterpret_cast<int (*)(std::uint32_t, std::uint32_t, std::uint32_t)>(
            symbol("solvicVirtualFaultAnswer")),
        reinterpret_cast<void (*)()>(symbol("solvicVirtualClearFaults")),
        reinterpret_cast<std::uint32_t (*)()>(symbol("solvicVirtualOpenHandles")),
    };
  }();
  return control;
}

}  // namespace solvic::testing
