// The environment variables that make the library, or the virtual unit's
// drop-in that is loaded into the same programs, write a file or take one as
// the unit, read as the dynamic loader reads those that make it load code:
// not at all in a program that runs with privileges its invoker lacks
// (set-user-ID, set-group-ID, or with file capabilities). That environment
// is the invoker's choice, and a capture written with the program's rights
// would let the invoker replace any file the program may write.
//
// Windows has no such programs: a process runs with the token of the user
// who started it (an elevated one too is started by that user), so its
// environment is always its own user's, and is read as it is.
#pragma once

#include <cstdlib>

#if defined(__linux__)
#include <sys/auxv.h>
#elif !defined(_WIN32)
#include <unistd.h>
#endif

namespace solvic::link {

// True in a program that runs with privileges its invoker lacks: the one the
// loader runs in its secure mode (AT_SECURE) on Linux.
inline bool runsWithOthersPrivileges() noexcept {
#if defined(_WIN32)
  return false;
#elif defined(__linux__)
  return getauxval(AT_SECURE) != 0;
#else
  return getuid() != geteuid() || getgid() != getegid();
#endif
}

// The value of `name`, or null when it is not set or the program runs with
// privileges its invoker lacks.
inline const char* guardedEnvironment(const char* name) noexcept {
#if defined(__GLIBC__)
  return secure_getenv(name);
#else
  return runsWithOthersPrivileges() ? nullptr : std::getenv(name);
#endif
}

// Whether `name` is set but guardedEnvironment() ignores it, so that the
// caller can say so.
inline bool ignoredInEnvironment(const char* name) noexcept {
  return runsWithOthersPrivileges() && std::getenv(name) != nullptr;
}

}  // namespace solvic::link
