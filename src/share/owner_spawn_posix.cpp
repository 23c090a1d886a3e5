// Finding and starting the owner program on POSIX systems: beside the
// library file itself, never on the PATH, detached from the caller.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/guarded_environment.h"
#include "share/local_channel.h"

extern char** environ;

namespace solvic::share {

bool ownerProgramPath(char* path, std::size_t capacity) noexcept {
  // Set and empty: start none (the tests of a bridge library that look at
  // it from inside their own process).
  const char* chosen = link::guardedEnvironment("SOLVIC_OWNER_PROGRAM");
  if (chosen != nullptr && chosen[0] == '\0') return false;
  if (chosen != nullptr) {
    const int n = std::snprintf(path, capacity, "%s", chosen);
    return n > 0 && static_cast<std::size_t>(n) < capacity;
  }
  // The file this code was loaded from: the shared library, or the program
  // that linked the static one.
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ownerProgramPath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return false;
  }
  // The main program's entry has no name (the loader would offer its
  // argv[0], which its invoker chose): the kernel's link to it instead.
  char file[PATH_MAX];
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    const ssize_t n = readlink("/proc/self/exe", file, sizeof file - 1);
    if (n <= 0) return false;
    file[n] = '\0';
  } else if (realpath(map->l_name, file) == nullptr) {
    return false;
  }
  char* slash = std::strrchr(file, '/');
  if (slash == nullptr) return false;
  *slash = '\0';
  const int n = std::snprintf(path, capacity, "%s/solvic/solvic-owner", file);
  if (n <= 0 || static_cast<std::size_t>(n) >= capacity) return false;
  struct stat status {};
  return stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, X_OK) == 0;
}

bool spawnOwner(const char* program, const char* bridgeLibrary, char* reason,
                std::size_t capacity) noexcept {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // The owner outlives the program that started it: its own session, the
  // standard streams on the null device (a pipe of the caller's kept open
  // would keep the caller's reader waiting), the signals at their defaults.
  for (int stream = 0; stream < 3; ++stream) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                     stream == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char detach[] = "--detach";
  char bridgeOption[] = "--bridge";
  char* arguments[] = {const_cast<char*>(program), detach, bridgeOption,
                       const_cast<char*>(bridgeLibrary), nullptr};
  if (bridgeLibrary == nullptr) arguments[2] = nullptr;
  pid_t child = 0;
  const int error = posix_spawn(&child, program, &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    std::snprintf(reason, capacity, "Cannot start the unit's owner %s: %s", program,
                  std::strerror(error));
    return false;
  }
  // The owner forks at once and its first process ends: reaped here, so
  // that no child of the caller is left behind.
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

std::uint32_t thisProcessId() noexcept { return static_cast<std::uint32_t>(getpid()); }

}  // namespace solvic::share
