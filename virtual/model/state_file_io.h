// The file operations under the state file, one set for POSIX systems and one
// for Windows: checking what a path names, reading a small file, replacing a
// file as a whole and an advisory lock that processes sharing one state file
// take around each read-modify-write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace solvic::virtual_unit {

enum class FileOutcome {
  kOk,
  kMissing,   // no file of that name (yet)
  kNotAFile,  // a directory, device, FIFO, socket or symbolic link
  kTooLarge,  // more than the reader's limit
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
// file's permissions are kept. On failure `path` is untouched and the
// temporary file removed.
FileResult replaceFile(const std::string& path, const std::string& text);

// An exclusive advisory lock for `path`, held on the file `path` + ".lock"
// for as long as the object lives. Taking it waits for other holders. When
// the lock file cannot be made (a read-only directory), held() is false and
// the caller goes on without: then it cannot write the state either.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
};

}  // namespace solvic::virtual_unit
