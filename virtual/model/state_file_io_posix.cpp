// The state file's operations on POSIX systems.
#include "model/state_file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "model/state_file_io_common.h"

namespace solvic::virtual_unit {

using namespace file_io;

std::string lockPathOf(const std::string& path) { return path + ".lock"; }

namespace {

// strerror_r in either of its forms: the GNU one returns the text (which may
// not be in the buffer), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* wordsFrom(const char* text, const char*) { return text; }
[[maybe_unused]] const char* wordsFrom(int failed, const char* buffer) {
  return failed == 0 ? buffer : "unknown error";
}

// The system's words for errno, from a buffer of our own: std::strerror's may
// be shared with the other threads of the program.
std::string systemWords() {
  const int error = errno;
  char buffer[256] = {};
  return wordsFrom(::strerror_r(error, buffer, sizeof buffer), buffer);
}

FileResult fromStat(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  const char* kind = S_ISDIR(info.st_mode)                            ? "a directory"
                     : S_ISLNK(info.st_mode)                          ? "a symbolic link"
                     : S_ISFIFO(info.st_mode)                         ? "a FIFO"
                     : S_ISSOCK(info.st_mode)                         ? "a socket"
                     : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                      : "not a regular file";
  return {FileOutcome::kNotAFile, kind};
}

// The permissions a newly made file gets: 0666 less the process's umask,
// which can only be read by setting it, so it is read once.
mode_t newFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The data on the disk before the rename makes it the state: otherwise a
// crash soon after can leave an empty file under the name.
bool syncToDisk(int fd) {
  if (::fsync(fd) != 0) return false;
  ++dataSyncsForTests;
  return true;
}

}  // namespace

FileResult checkRegularFileOrFree(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return fromStat(info);
  if (errno == ENOENT || errno == ENOTDIR) return {FileOutcome::kMissing, {}};
  return failed(systemWords());
}

FileResult readSmallFile(const std::string& path, std::size_t maxBytes, std::string& text) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before fstat
  // tells what it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {FileOutcome::kMissing, {}};
    if (errno == ELOOP) return {FileOutcome::kNotAFile, "a symbolic link"};
    // A socket cannot be opened at all (ENXIO): say what it is rather than
    // the system's words for the open.
    const int openError = errno;
    if (struct stat info{}; ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      return fromStat(info);
    errno = openError;
    return failed(systemWords());
  }
  struct stat info {};
  FileResult result = ::fstat(fd, &info) == 0 ? fromStat(info) : failed(systemWords());
  if (result.outcome == FileOutcome::kOk && static_cast<std::uintmax_t>(info.st_size) > maxBytes)
    result = {FileOutcome::kTooLarge, "larger than " + std::to_string(maxBytes) + " bytes"};
  text.clear();
  char buffer[8192];
  while (result.outcome == FileOutcome::kOk) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = failed(systemWords());
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > maxBytes)
      result = {FileOutcome::kTooLarge, "larger than " + std::to_string(maxBytes) + " bytes"};
  }
  ::close(fd);
  return result;
}

namespace {

// Holds off the signals that end a process by default (from a terminal, a
// hang-up, `timeout`, a file size limit) while a temporary file exists; they
// arrive once it is gone.
class DeferredSignals {
 public:
  DeferredSignals() {
    sigset_t deferred;
    sigemptyset(&deferred);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) sigaddset(&deferred, signal);
    pthread_sigmask(SIG_BLOCK, &deferred, &previous_);
  }
  ~DeferredSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;

 private:
  sigset_t previous_;
};

// Whether this user may write the existing file `info` describes: its
// permission bits say so, for root too (who could write it anyway).
bool userMayWrite(const std::string& path, const struct stat& info) {
  return (info.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

FileResult replaceFile(const std::string& path, const std::string& text, const FileLock* held) {
  FileResult target = checkRegularFileOrFree(path);
  if (target.outcome != FileOutcome::kOk && target.outcome != FileOutcome::kMissing) return target;
  mode_t mode = newFileMode();
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  if (existed) {
    if (!userMayWrite(path, old)) return failed("it is read-only");
    mode = old.st_mode & 07777;
  }

  const DeferredSignals deferred;
  std::string temporary =
      path + "." + std::string(kTemporaryTagLength, 'X') + std::string(kTemporarySuffix);
  const int fd = ::mkstemps(temporary.data(), static_cast<int>(kTemporarySuffix.size()));
  if (fd < 0) return failed("cannot make a file in " + directoryOf(path) + ": " + systemWords());
  // Root replacing another user's file gives it back to them; anyone else
  // cannot, and then the file is theirs as an editor would leave it.
  if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not allowed: the new file stays this user's.
  }
  FileResult result;
  if (!writeAll(fd, text) || ::fchmod(fd, mode) != 0 || !syncToDisk(fd))
    result = failed(systemWords());
  if (::close(fd) != 0 && result.outcome == FileOutcome::kOk) result = failed(systemWords());
  // Checked last, after the slow flush: a writer let in by a replaced lock
  // file has read the file before this rename, and would write over it.
  if (result.outcome == FileOutcome::kOk && beforeRenameHookForTests != nullptr)
    beforeRenameHookForTests(path);
  if (result.outcome == FileOutcome::kOk && held != nullptr && !held->stillHeld())
    result = {FileOutcome::kLockLost, lockPathOf(path)};
  if (result.outcome == FileOutcome::kOk && ::rename(temporary.c_str(), path.c_str()) != 0)
    result = failed(systemWords());
  if (result.outcome != FileOutcome::kOk) ::unlink(temporary.c_str());
  return result;
}

void removeStaleTemporaries(const std::string& path) {
  const std::string directory = directoryOf(path);
  const std::string base = baseNameOf(path);
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  const auto staleBefore =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - kStaleAfter);
  while (const dirent* entry = ::readdir(listing)) {
    if (!isTemporaryName(entry->d_name, base)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_mtime < staleBefore)
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

namespace {

// Opens the lock file (made when missing) for locking; -1 with `result` set
// when it cannot be, or is no regular file.
int openLockFile(const std::string& lockPath, FileResult& result) {
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  // A lock file of another user's that this one may only read locks as well.
  if (fd < 0 && (errno == EACCES || errno == EROFS))
    fd = ::open(lockPath.c_str(), O_RDONLY | kFlags);
  if (fd < 0) {
    const int openError = errno;
    if (struct stat info{}; ::lstat(lockPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      result = fromStat(info);
      return -1;
    }
    errno = openError;
    result = failed("cannot open its lock file " + lockPath + ": " + systemWords());
    return -1;
  }
  struct stat info {};
  result = ::fstat(fd, &info) == 0 ? fromStat(info) : failed(systemWords());
  if (result.outcome != FileOutcome::kOk) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the file locked through `fd` is still the one named `lockPath`: a
// program that removed the lock file (and perhaps made a new one) while this
// one waited left it a lock that nobody else takes.
bool stillNamed(int fd, const std::string& lockPath) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(const std::string& path, std::uint32_t waitMs) : lockPath_(lockPathOf(path)) {
  const std::string& lockPath = lockPath_;
  int fd = -1;
  // Each attempt opens the file the path names now, so a lock file replaced
  // under a waiter is the one it waits for next.
  const bool held = waitForLock(lockPath, waitMs, [&] {
    for (int replaced = 0; replaced < kLockReopens; ++replaced) {
      if (fd < 0) {
        fd = openLockFile(lockPath, result_);
        if (fd < 0) return true;  // given up: result_ says why
        if (lockOpenedHookForTests != nullptr) lockOpenedHookForTests(lockPath);
      }
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return false;
      if (stillNamed(fd, lockPath)) return true;
      ::close(fd);
      fd = -1;
    }
    return false;
  });
  if (result_.outcome != FileOutcome::kOk) return;
  if (!held) {
    if (fd >= 0) ::close(fd);
    result_ = {FileOutcome::kBusy, lockPath};
    return;
  }
  handle_ = fd;
}

bool FileLock::stillHeld() const {
  return handle_ != -1 && stillNamed(static_cast<int>(handle_), lockPath_);
}

FileLock::~FileLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));  // closing releases the lock
}

}  // namespace solvic::virtual_unit
