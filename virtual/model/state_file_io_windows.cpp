// The state file's operations on Windows.
#include "model/state_file_io.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "model/state_file_io_common.h"

namespace solvic::virtual_unit {

using namespace file_io;

std::string lockPathOf(const std::string& path) { return path + ".lock"; }

namespace {

// Paths are UTF-8 inside (the tool converts its arguments so); the ANSI code
// page could not name every file.
std::wstring wide(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
}

std::string systemWords() {
  char buffer[256] = {};
  const DWORD error = GetLastError();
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
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return {FileOutcome::kNotAFile, "a directory"};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return {FileOutcome::kNotAFile, "a symbolic link"};
  return {};
}

HANDLE openExisting(const std::string& path, DWORD access) {
  return CreateFileW(wide(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The data on the disk before the rename makes it the state: otherwise a
// crash soon after can leave an empty file under the name.
bool flushToDisk(HANDLE file) {
  if (!FlushFileBuffers(file)) return false;
  ++dataSyncsForTests;
  return true;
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

FileResult replaceFile(const std::string& path, const std::string& text, const FileLock* held) {
  const FileResult target = checkRegularFileOrFree(path);
  if (target.outcome != FileOutcome::kOk && target.outcome != FileOutcome::kMissing) return target;
  if (target.outcome == FileOutcome::kOk) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      return failed("it is read-only");
  }
  // A fresh name made exclusively (CREATE_NEW): never an existing file or link.
  std::random_device random;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string temporary;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    static constexpr char kTagLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tag;
    for (std::size_t i = 0; i < kTemporaryTagLength; ++i) tag += kTagLetters[random() % 36];
    temporary = path + "." + tag + std::string(kTemporarySuffix);
    file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE)
    return failed("cannot make a file in " + directoryOf(path) + ": " + systemWords());
  FileResult result;
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size() || !flushToDisk(file))
    result = failed(systemWords());
  CloseHandle(file);
  // Checked last, after the slow flush: a writer let in by a replaced lock
  // file has read the file before this rename, and would write over it.
  if (result.outcome == FileOutcome::kOk && beforeRenameHookForTests != nullptr)
    beforeRenameHookForTests(path);
  if (result.outcome == FileOutcome::kOk && held != nullptr && !held->stillHeld())
    result = {FileOutcome::kLockLost, lockPathOf(path)};
  if (result.outcome == FileOutcome::kOk &&
      !MoveFileExW(wide(temporary).c_str(), wide(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    result = failed(systemWords());
  if (result.outcome != FileOutcome::kOk) DeleteFileW(wide(temporary).c_str());
  return result;
}

namespace {

std::string inDirectory(const std::string& directory, const std::string& name) {
  const char last = directory.back();
  return last == '\\' || last == '/' || last == ':' ? directory + name : directory + "\\" + name;
}

}  // namespace

void removeStaleTemporaries(const std::string& path) {
  const std::string directory = directoryOf(path);
  const std::string base = baseNameOf(path);
  WIN32_FIND_DATAW found{};
  const std::string pattern = inDirectory(directory, base + ".*" + std::string(kTemporarySuffix));
  HANDLE search = FindFirstFileW(wide(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME nowFile{};
  GetSystemTimeAsFileTime(&nowFile);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const std::uint64_t staleBefore =
      ticks(nowFile) - std::chrono::duration_cast<std::chrono::seconds>(kStaleAfter).count() *
                           10'000'000ull;  // 100 ns units
  do {
    const std::u8string name8 = std::filesystem::path(found.cFileName).u8string();
    const std::string name(name8.begin(), name8.end());
    if (!isTemporaryName(name, base) ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        ticks(found.ftLastWriteTime) >= staleBefore)
      continue;
    DeleteFileW(wide(inDirectory(directory, name)).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

namespace {

// Opens the lock file (made when missing) for locking; INVALID_HANDLE_VALUE
// with `result` set when it cannot be, or is no regular file.
HANDLE openLockFile(const std::string& lockPath, FileResult& result) {
  HANDLE file =
      CreateFileW(wide(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    // A directory, or a file this user may only read.
    file = openExisting(lockPath, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) file = openExisting(lockPath, 0);
  }
  if (file == INVALID_HANDLE_VALUE) {
    result = failed("cannot open its lock file " + lockPath + ": " + systemWords());
    return file;
  }
  result = checkHandle(file);
  if (result.outcome != FileOutcome::kOk) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Whether the file locked through `file` is still the one named `lockPath`
// (a program may have removed or replaced it while this one waited).
bool stillNamed(HANDLE file, const std::string& lockPath) {
  BY_HANDLE_FILE_INFORMATION held{}, named{};
  HANDLE now = openExisting(lockPath, 0);
  if (now == INVALID_HANDLE_VALUE) return false;
  const bool same =
      GetFileInformationByHandle(file, &held) && GetFileInformationByHandle(now, &named) &&
      held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
      held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
  CloseHandle(now);
  return same;
}

}  // namespace

FileLock::FileLock(const std::string& path, std::uint32_t waitMs) : lockPath_(lockPathOf(path)) {
  const std::string& lockPath = lockPath_;
  HANDLE file = INVALID_HANDLE_VALUE;
  const bool held = waitForLock(lockPath, waitMs, [&] {
    for (int replaced = 0; replaced < kLockReopens; ++replaced) {
      if (file == INVALID_HANDLE_VALUE) {
        file = openLockFile(lockPath, result_);
        if (file == INVALID_HANDLE_VALUE) return true;  // given up: result_ says why
        if (lockOpenedHookForTests != nullptr) lockOpenedHookForTests(lockPath);
      }
      // Exclusive: a shared lock would let every writer in at once.
      OVERLAPPED whole{};
      if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole))
        return false;
      if (stillNamed(file, lockPath)) return true;
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
    }
    return false;
  });
  if (result_.outcome != FileOutcome::kOk) return;
  if (!held) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    result_ = {FileOutcome::kBusy, lockPath};
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

bool FileLock::stillHeld() const {
  return handle_ != -1 && stillNamed(reinterpret_cast<HANDLE>(handle_), lockPath_);
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock
}

}  // namespace solvic::virtual_unit
