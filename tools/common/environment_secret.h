// A secret handed over in an environment variable (a broker password): read
// once, then gone from the process's environment, its bytes overwritten.
#pragma once

#include <string>

namespace solvic::cli {

// The value of `name` in UTF-8 ("" when unset), removed from the environment so that
// no child started later inherits it. Its bytes are overwritten where they
// lay: on Linux in the block the kernel placed at exec (which
// /proc/PID/environ shows), on Windows in the C runtime's copies; the
// system's own copy of a Windows process's environment drops the variable.
std::string takeEnvironmentSecret(const char* name);

// The same, for a process that passed the variable on and needs it no more.
inline void forgetEnvironmentSecret(const char* name) {
  std::string value = takeEnvironmentSecret(name);
  value.assign(value.size(), '\0');
}

}  // namespace solvic::cli
