// The file operations under the state file, one set for POSIX systems and one
// for Windows: checking what a path names, reading a small file, replacing a
// file as a whole and an advisory lock that processes sharing one state file
// take around each read-modify-write.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace solvic::virtual_unit {

enum class FileOutcome {
  kOk,
  kMissing,   // no file of that name (yet)
  kNotAFile,  // a directory, device, FIFO, socket or symbolic link
  kTooLarge,  // more than the reader's limit
  kBusy,      // another process held the lock for longer than the wait
  kLockLost,  // the lock file was replaced while held: nothing written, try again
  kFailed,    // the system refused (permission, missing directory, full disk)
};

struct FileResult {
  FileOutcome outcome = FileOutcome::kOk;
  std::string reason;  // the system's words, for a message; empty on success
};

// What `path` names, without following a symbolic link: kOk for a regular
// file, kMissing for a name that is free.
FileResult checkRegularFileOrFree(const std::string& path);

// Reads the regular file `path` whole into `text`, refusing anything but a
// regular file and more than `maxBytes`.
FileResult readSmallFile(const std::string& path, std::size_t maxBytes, std::string& text);

// Writes `text` to a new temporary file in the directory of `path` (created
// exclusively, so that no planted link is followed and two writers never
// share one), flushes it to the disk and renames it over `path`. An existing
// file's permissions (and, where the system lets us, its owner) are kept; an
// existing file that this user may not write is refused, as an editor
// would. On failure `path` is untouched and the temporary file removed; on
// POSIX systems SIGTERM, SIGINT, SIGHUP and SIGXFSZ wait while the temporary
// file exists, so that they too leave none behind. With `held`, the rename
// is made only while that lock is still the lock file's (else kLockLost).
class FileLock;
FileResult replaceFile(const std::string& path, const std::string& text,
                       const FileLock* held = nullptr);

// Removes the temporary files that replaceFile() left for `path` in a process
// that was killed outright: names of exactly its pattern, regular files of
// this user, last changed more than a minute ago (no live writer takes that
// long). Call it holding the lock.
void removeStaleTemporaries(const std::string& path);

// The name of the lock file of `path`.
std::string lockPathOf(const std::string& path);

// An exclusive advisory lock for `path`, held on the file lockPathOf(path)
// for as long as the object lives, made when missing. Taking it waits up to
// `waitMs` for another holder (saying once, on standard error, that it
// waits), then gives up with kBusy. A lock taken on a file that the path no
// longer names (another program removed or replaced the lock file while
// this one waited) is let go and the path's file locked instead. A lock file that is no regular
// file is kNotAFile; one this user may only read is locked through a read-only descriptor, which
// the lock needs no more than. For the tests alone: called after FileLock has opened the lock file
// and before it tries to lock it, where another program may replace the file.
using LockOpenedHook = void (*)(const std::string& lockPath);
inline LockOpenedHook lockOpenedHookForTests = nullptr;

// For the tests alone: called by replaceFile() with the path, after the new
// text is on the disk and before the rename, where another program may
// replace the lock file and another writer change the file.
using BeforeRenameHook = void (*)(const std::string& path);
inline BeforeRenameHook beforeRenameHookForTests = nullptr;

// For the tests alone: the replacements replaceFile() has flushed to the disk
// before renaming them into place, in this process.
inline std::atomic<std::uint64_t> dataSyncsForTests{0};

// How often one attempt at the lock follows a lock file replaced under it
// before it waits like any other.
constexpr int kLockReopens = 8;

class FileLock {
 public:
  FileLock(const std::string& path, std::uint32_t waitMs);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // kOk when the lock is held.
  const FileResult& result() const { return result_; }
  // Whether the file locked is still the one the lock file's name names:
  // another program that replaced it lets a second writer in.
  bool stillHeld() const;

 private:
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
  std::string lockPath_;
  FileResult result_;
};

}  // namespace solvic::virtual_unit
