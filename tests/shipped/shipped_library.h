// Loads the built libsolvic.so with dlopen, as a caller would, and looks its
// exports up by name; and reaches the stand-in bridge library that the
// shipped library loads by name from the loader path.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "loaded_library.h"
#include "support/scripted_bridge.h"

namespace solvic::testing {

// The built libsolvic.so.
class ShippedLibrary : public LoadedLibrary {
 public:
  ShippedLibrary() : LoadedLibrary(SOLVIC_LIBRARY_PATH) {}
};

// The stand-in bridge library, loaded by name from the loader path (the same
// instance that the shipped library binds).
inline ScriptedBridge* standinBridge() {
  void* library = dlopen("libSiUSBXp.so", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto* accessor = reinterpret_cast<ScriptedBridge* (*)()>(dlsym(library, "solvicStandinBridge"));
  return accessor ? accessor() : nullptr;
}

// A test of the shipped library, loaded afresh, against the stand-in with the
// unit alone attached and acknowledging everything. The connection is closed
// at the end, whatever the test left open.
class ShippedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded()) << dlerror();
    bridge = standinBridge();
    ASSERT_NE(bridge, nullptr) << "stand-in bridge library not on the loader path";
    bridge->resetScript();
    bridge->devices.clear();
    bridge->attach("2025");
    bridge->clearCalls();
  }
  void TearDown() override {
    if (bridge != nullptr) bridge->resetScript();
    library.get<bool()>("usbClose")();
  }

  ShippedLibrary library;
  ScriptedBridge* bridge = nullptr;
};

// The shipped library's export `name`, with the type the header declares.
#define SHIPPED(name) (*library.get<decltype(::name)>(#name))

// Captures what the process writes to standard output while it lives.
class StdoutCapture {
 public:
  StdoutCapture() { ::testing::internal::CaptureStdout(); }
  std::string take() { return ::testing::internal::GetCapturedStdout(); }
};

}  // namespace solvic::testing
