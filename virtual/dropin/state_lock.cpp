#include "dropin/state_lock.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace solvic::virtual_unit {

std::string canonicalStatePath(const std::string& statePath) {
  if (statePath.empty()) return {};
#if defined(_WIN32)
  return statePath;
#else
  char real[PATH_MAX];
  if (realpath(statePath.c_str(), real) != nullptr) return real;
  // Not made yet: its directory's real path and its name.
  const std::size_t slash = statePath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : statePath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? statePath : statePath.substr(slash + 1);
  if (realpath(dir.c_str(), real) == nullptr) return statePath;
  return std::string(real) + "/" + name;
#endif
}

bool StateLock::acquire(const std::string& statePath) {
  if (statePath.empty()) return true;
#if defined(_WIN32)
  ++opens_;
  return true;
#else
  if (opens_ > 0) {
    ++opens_;
    return true;
  }
  // Beside the lock that the state file's writers take for each save.
  path_ = statePath + ".open";
  for (;;) {
    const int lock = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // No lock where none can be made: the state file there cannot be
    // written either, which the drop-in reports as it always did.
    if (lock < 0) {
      opens_ = 1;
      return true;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
      close(lock);
      return false;
    }
    // The holder before removes the file as it lets go: a lock on a file
    // that is no longer the one at the path locks nothing, so try again.
    struct stat held {
    }, named{};
    if (fstat(lock, &held) == 0 && stat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      descriptor_ = lock;
      opens_ = 1;
      return true;
    }
    close(lock);
  }
#endif
}

void StateLock::release() {
  if (opens_ == 0 || --opens_ > 0) return;
#if !defined(_WIN32)
  // Removed while still held, so that nobody takes a lock on it after.
  if (descriptor_ >= 0) {
    unlink(path_.c_str());
    close(descriptor_);
  }
#endif
  descriptor_ = -1;
}

}  // namespace solvic::virtual_unit
