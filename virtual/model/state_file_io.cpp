/*
 * Gives the state file its disk access twice over, once on POSIX calls and once on Windows calls,
 * with the same results from both. Reading opens the path without following a link, checks the
 * open file rather than its name, and stops once the limit is passed. Replacing checks the target,
 * fills a temporary file beside it, flushes and closes that, and renames it over the target as the
 * last step, so a failure earlier leaves the old content in place. The lock lives on a separate
 * ".lock" file, because the rename puts a new file under the state's own name and a lock on the
 * old one would no longer keep others out.
 */
#include "model/state_file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#endif

namespace solvic::virtual_unit {
namespace {

FileResult failed(std::string reason) { return {FileOutcome::kFailed, std::move(reason)}; }

// Serves error messages only. A bare name such as "state.txt" has an empty parent and gives ".".
std::string directoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

#if !defined(_WIN32)

namespace {

// Reads errno, so it must run before any further call, close() included, that could change it.
std::string systemWords() { return std::strerror(errno); }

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
    // With a umask of 027 this gives 0640.
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write() may take fewer bytes than offered, so each round goes on from what is already done.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure too, so the loop cannot spin without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileResult checkRegularFileOrFree(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return fromStat(info);
  // ENOTDIR means that a part of the path before the last is not a directory, so no file can exist
  // under that name.
  if (errno == ENOENT || errno == ENOTDIR) return {FileOutcome::kMissing, {}};
  return failed(systemWords());
}

FileResult readSmallFile(const std::string& path, std::size_t maxBytes, std::string& text) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before fstat
  // tells what it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {FileOutcome::kMissing, {}};
    // O_NOFOLLOW makes open() fail with ELOOP when the last part of the path is a link.
    if (errno == ELOOP) return {FileOutcome::kNotAFile, "a symbolic link"};
    return failed(systemWords());
  }
  struct stat info {};
  FileResult result = ::fstat(fd, &info) == 0 ? fromStat(info) : failed(systemWords());
  // Refuses by size before reading anything; a file of exactly maxBytes is still accepted.
  if (result.outcome == FileOutcome::kOk && static_cast<std::uintmax_t>(info.st_size) > maxBytes)
    result = {FileOutcome::kTooLarge, "larger than " + std::to_string(maxBytes) + " bytes"};
  // Reached only once the file is open: after kMissing or a failed open, `text` keeps its old
  // content, and after a later failure it may hold a part of the file.
  text.clear();
  char buffer[8192];
  while (result.outcome == FileOutcome::kOk) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = failed(systemWords());
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked again while reading, because the file can grow after fstat().
    if (text.size() > maxBytes)
      result = {FileOutcome::kTooLarge, "larger than " + std::to_string(maxBytes) + " bytes"};
  }
  ::close(fd);
  return result;
}

FileResult replaceFile(const std::string& path, const std::string& text) {
  const FileResult target = checkRegularFileOrFree(path);
  if (target.outcome != FileOutcome::kOk && target.outcome != FileOutcome::kMissing) return target;
  mode_t mode = newFileMode();
  struct stat old {};
  // Masking drops the file type bits and keeps the permissions: 0100640 becomes 0640. When nothing
  // is there yet, the mode for new files stands.
  if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;

  std::string temporary = path + ".XXXXXX";
  // mkstemp() writes the name it chose into `temporary`, which the rename and the unlink below
  // then use. Being in the target's directory keeps the rename within one file system.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failed("cannot make a file in " + directoryOf(path) + ": " + systemWords());
  FileResult result;
  // mkstemp() makes the file with mode 0600, hence the fchmod(). The fsync() comes before the
  // rename so that the name never points to content that is not yet on the disk.
  if (!writeAll(fd, text) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
    result = failed(systemWords());
  // close() can report a late write error; it counts only if no earlier step has failed, so the
  // first reason is kept.
  if (::close(fd) != 0 && result.outcome == FileOutcome::kOk) result = failed(systemWords());
  if (result.outcome == FileOutcome::kOk && ::rename(temporary.c_str(), path.c_str()) != 0)
    result = failed(systemWords());
  if (result.outcome != FileOutcome::kOk) ::unlink(temporary.c_str());
  return result;
}

FileLock::FileLock(const std::string& path) {
  const std::string lockPath = path + ".lock";
  const int fd =
      ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  // Waits until other holders let go; a signal only restarts the wait. The lock belongs to this
  // open file, so a second FileLock for the same path in one process would wait for the first: do
  // not nest them.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  // Set last, so held() is true only with the lock taken.
  handle_ = fd;
}

FileLock::~FileLock() {
  if (held()) ::close(static_cast<int>(handle_));  // closing releases the lock
}

#else  // Windows

namespace {

// Paths are UTF-8 inside (the tool converts its arguments so); the ANSI code
// page could not name every file.
std::wstring wide(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
}

std::string systemWords() {
  char buffer[256] = {};
  const DWORD error = GetLastError();
  // No arguments are passed for placeholders such as %1 in system messages, so they must be left
  // as they are.
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     buffer, sizeof buffer, nullptr) == 0)
    return "error " + std::to_string(error);
  std::string text = buffer;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A handle that names a file on a disk (not a device such as NUL or CON).
FileResult checkHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK) return {FileOutcome::kNotAFile, "a device"};
  if (!GetFileInformationByHandle(file, &info)) return failed(systemWords());
  // A link to a directory carries both attributes and is reported as a directory.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return {FileOutcome::kNotAFile, "a directory"};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return {FileOutcome::kNotAFile, "a symbolic link"};
  return {};
}

HANDLE openExisting(const std::string& path, DWORD access) {
  // The flags open a link itself instead of its target, and allow a directory to be opened so that
  // checkHandle() can name it.
  return CreateFileW(wide(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileResult checkRegularFileOrFree(const std::string& path) {
  HANDLE file = openExisting(path, 0);
  if (file == INVALID_HANDLE_VALUE) {
    if (isMissing(GetLastError())) return {FileOutcome::kMissing, {}};
    return failed(systemWords());
  }
  const FileResult result = checkHandle(file);
  CloseHandle(file);
  return result;
}

FileResult readSmallFile(const std::string& path, std::size_t maxBytes, std::string& text) {
  HANDLE file = openExisting(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) {
    if (isMissing(GetLastError())) return {FileOutcome::kMissing, {}};
    return failed(systemWords());
  }
  FileResult result = checkHandle(file);
  text.clear();
  char buffer[8192];
  while (result.outcome == FileOutcome::kOk) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) result = failed(systemWords());
    if (result.outcome != FileOutcome::kOk || got == 0) break;
    text.append(buffer, got);
    if (text.size() > maxBytes)
      result = {FileOutcome::kTooLarge, "larger than " + std::to_string(maxBytes) + " bytes"};
  }
  CloseHandle(file);
  return result;
}

FileResult replaceFile(const std::string& path, const std::string& text) {
  const FileResult target = checkRegularFileOrFree(path);
  if (target.outcome != FileOutcome::kOk && target.outcome != FileOutcome::kMissing) return target;
  // A fresh name made exclusively (CREATE_NEW): never an existing file or link.
  std::random_device random;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string temporary;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = path + "." + std::to_string(random()) + ".tmp";
    file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a name that is already taken is worth another random number; any other error would come
    // back each time.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE)
    return failed("cannot make a file in " + directoryOf(path) + ": " + systemWords());
  FileResult result;
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size() || !FlushFileBuffers(file))
    result = failed(systemWords());
  // Must come before the move: the file was opened without sharing, so moving it while the handle
  // is open would fail.
  CloseHandle(file);
  if (result.outcome == FileOutcome::kOk &&
      !MoveFileExW(wide(temporary).c_str(), wide(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    result = failed(systemWords());
  if (result.outcome != FileOutcome::kOk) DeleteFileW(wide(temporary).c_str());
  return result;
}

FileLock::FileLock(const std::string& path) {
  HANDLE file = CreateFileW(wide(path + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  // The range starts at offset 0 and may reach past the end, so an empty lock file can be locked.
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for other holders.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileLock::~FileLock() {
  if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock
}

#endif

}  // namespace solvic::virtual_unit
