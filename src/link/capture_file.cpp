#include "link/capture_file.h"

#include <cstdint>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "link/utf16_path.h"

namespace solvic::link {
namespace {

#if defined(_WIN32)
// UTF-8 to UTF-16 for CreateFileW: the system's narrow calls would read the path
// in the ANSI code page. False for a path that is no valid UTF-8 or too long.
bool widen(const char* path, wchar_t* wide, std::size_t capacity) noexcept {
  return utf8PathToUtf16(path, wide, capacity);
}
#endif

// How every capture that this library writes begins, whichever program wrote
// it: the recorder's first line, or the tool's rewritten one.
constexpr std::string_view kCaptureStart = "{\"format\":\"solvic-capture\",";

constexpr char kForeign[] =
    "it holds something other than a capture, which a recording never replaces";

// The reason for a refusal, in the caller's buffer; what does not fit is cut.
class Reason {
 public:
  Reason(char* to, std::size_t capacity) noexcept : to_(to), capacity_(capacity) {
    if (capacity_ > 0) to_[0] = '\0';
  }
  Reason& operator<<(std::string_view piece) noexcept {
    for (const char c : piece) {
      if (length_ + 1 >= capacity_) break;
      to_[length_++] = c;
    }
    if (capacity_ > 0) to_[length_] = '\0';
    return *this;
  }

 private:
  char* to_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

#if defined(_WIN32)

// Whether the first bytes of the open file are those of a capture.
bool beginsAsCapture(HANDLE file) noexcept {
  char start[kCaptureStart.size()];
  DWORD got = 0;
  if (!ReadFile(file, start, sizeof start, &got, nullptr) || got != sizeof start) return false;
  return std::string_view(start, sizeof start) == kCaptureStart;
}

void refuseFor(DWORD error, Reason& reason) noexcept {
  char digits[12];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + error % 10);
    error /= 10;
  } while (error != 0);
  reason << "the file could not be opened (error "
         << std::string_view(digits + sizeof digits - count, count) << ")";
}

// What the open handle is, when it is no file a capture may go to: null for
// a plain file on a disk.
const char* refusalOf(HANDLE file) noexcept {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info))
    return "it is a device or a pipe, not a regular file";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return "it is a symbolic link or another reparse point, which a recording never follows";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return "it is a directory, not a regular file";
  if ((info.nFileSizeHigh != 0 || info.nFileSizeLow != 0) && !beginsAsCapture(file))
    return kForeign;
  return nullptr;
}

// The file, opened for reading (to look at its start) and writing, created
// when there is none. FILE_FLAG_OPEN_REPARSE_POINT opens a link planted at
// the path as itself, which is then refused, instead of what it points to;
// the handle is not inherited (no security attributes ask for it), so the
// program's children never hold the capture. A directory does not open as a
// file at all: the attributes name it first.
int openCaptureFile(const char* path, bool emptyNow, Reason& reason) noexcept {
  wchar_t wide[1024];
  if (!widen(path, wide, sizeof wide / sizeof wide[0])) {
    reason << "the name is no valid UTF-8, or too long";
    return -1;
  }
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    reason << "it is a directory, not a regular file";
    return -1;
  }
  const HANDLE file =
      CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    refuseFor(GetLastError(), reason);
    return -1;
  }
  if (const char* refusal = refusalOf(file)) {
    reason << refusal;
    CloseHandle(file);
    return -1;
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || (emptyNow && !SetEndOfFile(file))) {
    refuseFor(GetLastError(), reason);
    CloseHandle(file);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_BINARY);
  if (fd < 0) {
    reason << "the file could not be opened";
    CloseHandle(file);
  }
  return fd;
}

std::FILE* streamOf(int fd) noexcept { return _fdopen(fd, "wb"); }
void closeDescriptor(int fd) noexcept { _close(fd); }

#else

// strerror_r in either of its forms: the GNU one returns the text (which may
// not be in the buffer), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* wordsFrom(const char* text, const char*) noexcept { return text; }
[[maybe_unused]] const char* wordsFrom(int failed, const char* buffer) noexcept {
  return failed == 0 ? buffer : "unknown error";
}

void refuseFor(int error, Reason& reason) noexcept {
  char words[128] = {};
  reason << "the file could not be opened ("
         << wordsFrom(::strerror_r(error, words, sizeof words), words) << ")";
}

// What a path that is no regular file is, for the refusal.
std::string_view kindOf(mode_t mode) noexcept {
  if (S_ISLNK(mode)) return "it is a symbolic link, which a recording never follows";
  if (S_ISDIR(mode)) return "it is a directory, not a regular file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  return "it is not a regular file";
}

// Whether the first bytes of the open file are those of a capture.
bool beginsAsCapture(int fd) noexcept {
  char start[kCaptureStart.size()];
  std::size_t got = 0;
  while (got < sizeof start) {
    const ssize_t n = ::pread(fd, start + got, sizeof start - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(start, sizeof start) == kCaptureStart;
}

// Whether the open file may become the capture, emptied if need be.
bool takeOpened(int fd, bool emptyNow, Reason& reason) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    refuseFor(errno, reason);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason << kindOf(info.st_mode);
    return false;
  }
  if (info.st_size == 0) return true;
  if (!beginsAsCapture(fd)) {
    reason << kForeign;
    return false;
  }
  if (emptyNow && ::ftruncate(fd, 0) != 0) {
    refuseFor(errno, reason);
    return false;
  }
  return true;
}

// The file, opened for reading (to look at its start) and writing, created
// when there is none. The first look (lstat) keeps a device or a FIFO from
// being opened at all; the look at what was opened (fstat) is the one that
// counts, whatever replaced the path in between. O_NOFOLLOW refuses a link
// planted at the path, O_NONBLOCK keeps a FIFO from blocking the open (a
// regular file ignores it), O_NOCTTY keeps a terminal from becoming the
// program's, and O_CLOEXEC keeps the file from the program's children. A
// capture holds what the unit said and the user's devices: one the program
// creates is its owner's alone.
int openCaptureFile(const char* path, bool emptyNow, Reason& reason) noexcept {
  struct stat info {};
  if (::lstat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    reason << kindOf(info.st_mode);
    return -1;
  }
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path, kFlags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP || errno == EISDIR) {
      reason << kindOf(errno == ELOOP ? S_IFLNK : S_IFDIR);
    } else {
      refuseFor(errno, reason);
    }
    return -1;
  }
  if (!takeOpened(fd, emptyNow, reason)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::FILE* streamOf(int fd) noexcept { return ::fdopen(fd, "w"); }
void closeDescriptor(int fd) noexcept { ::close(fd); }

#endif

}  // namespace

std::FILE* createCaptureFile(const char* path, bool emptyNow, char* reason,
                             std::size_t capacity) noexcept {
  Reason why(reason, capacity);
  const int fd = openCaptureFile(path, emptyNow, why);
  if (fd < 0) return nullptr;
  std::FILE* file = streamOf(fd);
  if (file == nullptr) {
    why << "the file could not be opened";
    closeDescriptor(fd);
    return nullptr;
  }
  // Unbuffered, so that each line is in the file as its call returns; should
  // the stream refuse, the lines still reach the file, only later.
  (void)std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool cutCaptureFile(std::FILE* file, std::uint64_t length) noexcept {
#if defined(_WIN32)
  const bool cut = _chsize_s(_fileno(file), static_cast<__int64>(length)) == 0;
  return cut && _fseeki64(file, static_cast<__int64>(length), SEEK_SET) == 0;
#else
  const int fd = ::fileno(file);
  int cut;
  do {
    cut = ::ftruncate(fd, static_cast<off_t>(length));
  } while (cut != 0 && errno == EINTR);
  return cut == 0 && ::fseeko(file, static_cast<off_t>(length), SEEK_SET) == 0;
#endif
}

bool renameCaptureFile(const char* from, const char* to) noexcept {
#if defined(_WIN32)
  wchar_t wideFrom[1024];
  wchar_t wideTo[1024];
  return widen(from, wideFrom, 1024) && widen(to, wideTo, 1024) &&
         MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return ::rename(from, to) == 0;
#endif
}

std::size_t captureCommandLine(char* buffer, std::size_t capacity) noexcept {
  if (capacity == 0) return 0;
#if defined(_WIN32)
  const int written = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, buffer,
                                          static_cast<int>(capacity), nullptr, nullptr);
  if (written > 0) return static_cast<std::size_t>(written);
  // Too long for the buffer: none of it rather than a cut character.
  buffer[0] = '\0';
  return 1;
#else
  int fd;
  do {
    fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  std::size_t got = 0;
  while (got < capacity) {
    const ssize_t n = ::read(fd, buffer + got, capacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A word cut at the buffer's end is left out.
  while (got > 0 && buffer[got - 1] != '\0') --got;
  return got;
#endif
}

const char* capturePlatformName() noexcept {
#if defined(_WIN32) && defined(_WIN64)
  return "windows-x86_64";
#elif defined(_WIN32)
  return "windows-x86";
#elif defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__linux__)
  return "linux";
#else
  return "other";
#endif
}

}  // namespace solvic::link
