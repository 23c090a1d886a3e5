// One process at a time per state file, as the bridge opens a device for one
// process at a time: the drop-in's open takes an exclusive lock on a file
// beside the state file (NAME.open) and its last close gives it back (and
// removes that file). And
// the name by which the programs that use one state file meet at one owner.
#pragma once

#include <string>

namespace solvic::virtual_unit {

// The state file's full path (its directory's real path and its name, so
// that a file yet to be made has one too), or empty for none.
std::string canonicalStatePath(const std::string& statePath);

class StateLock {
 public:
  // Takes the lock of `statePath` for one more open; false when another
  // process holds it. Without a state file, always true.
  bool acquire(const std::string& statePath);
  // Gives back one open; the last gives the lock back.
  void release();

 private:
  std::string path_;
  int descriptor_ = -1;
#if defined(_WIN32)
  void* handle_ = nullptr;  // the lock file's, while the lock is held
#endif
  unsigned opens_ = 0;
};

}  // namespace solvic::virtual_unit
