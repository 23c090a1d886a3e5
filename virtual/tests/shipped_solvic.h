// The shipped libsolvic.so, loaded with dlopen as a caller loads it, and the
// drop-in bridge library that it loads by name from the loader path.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace solvic::virtual_unit::testing {

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (handle_) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  // The export `name` as a `Function`, or null.
  template <typename Function>
  Function* find(const char* name) const {
    return handle_ ? reinterpret_cast<Function*>(dlsym(handle_, name)) : nullptr;
  }

  // Calls the export `name` of type `Function`; a missing export is a test
  // failure and gives a default result.
  template <typename Function, typename... Args>
  auto call(const char* name, Args&&... args) const {
    using Result = decltype(std::declval<Function*>()(std::forward<Args>(args)...));
    Function* function = find<Function>(name);
    if (function == nullptr) {
      ADD_FAILURE() << "missing export " << name;
      if constexpr (std::is_void_v<Result>) {
        return;
      } else {
        return Result{};
      }
    }
    return function(std::forward<Args>(args)...);
  }

 private:
  void* handle_;
};

// The drop-in, as the shipped library binds it.
inline const char* const kDropInName = "libSiUSBXp.so";

// Captures standard output while it lives.
class StdoutCapture {
 public:
  StdoutCapture() { ::testing::internal::CaptureStdout(); }
  std::string take() { return ::testing::internal::GetCapturedStdout(); }
};

}  // namespace solvic::virtual_unit::testing

// Calls the library function `fn` of solvic.h (or the drop-in's control
// function of solvic_virtual_control.h) in `library` by name, with its
// declared type.
#define SOLVIC_CALL(library, fn, ...) (library).call<decltype(::fn)>(#fn __VA_OPT__(, ) __VA_ARGS__)
