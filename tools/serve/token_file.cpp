/*
 * Keeps the panel's access token in a small file, so that the next start can take up the same one.
 * loadOrMakeToken() leads: it prepares the directory, reads the file, and makes and stores a new
 * token only if there is no file or a new one is asked for. A file that exists but fails a check
 * ends the attempt with a message instead of being replaced. The helpers come in a POSIX and a
 * Windows form with the same signatures, and report failure through the caller's `error` string.
 */
#include "serve/token_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/system_text.h"
#include "serve/access_guard.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace solvic::cli::serve {
namespace {

constexpr std::size_t kTokenLength = 64;
// A token and its line break (CR LF at most): a longer file is no token file,
// and is read no further.
constexpr std::size_t kReadLimit = kTokenLength + 2;

const std::string kRenewAdvice = "solvic serve --new-token writes a new one";

// Takes 64 lowercase hex digits, with any line breaks after them; capitals, spaces and an empty
// text fail.
bool isToken(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.size() != kTokenLength) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Reads errno, so call it before anything else that may set errno.
std::string systemReason() { return std::strerror(errno); }

// `none` lets the caller make a token; `refused` means that `error` is filled in and the file must
// be left alone.
enum class Found { token, none, refused };

// The token that the bytes read from `path` hold, or why they hold none.
Found tokenOfText(const std::string& text, const std::string& path, std::string& token,
                  std::string& error) {
  // 64 digits with CR LF are 66 bytes and pass; 67 bytes are refused even if the rest is line
  // breaks.
  if (text.size() > kReadLimit || !isToken(text)) {
    error = "the token file " + path + " holds no token; " + kRenewAdvice;
    return Found::refused;
  }
  // isToken() dropped characters from the end only, so the token is the first 64.
  token = text.substr(0, kTokenLength);
  return Found::token;
}

#if !defined(_WIN32)

// Makes the directories of `dir` that are missing, for the owner alone, and
// checks that the last is a directory (not a link to one) that only its
// owner, this user, may change: no one else can put a file of theirs there.
bool prepareDirectory(const std::filesystem::path& dir, std::string& error) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : dir) {
    partial /= part;
    // EEXIST is also the answer for a plain file or a link of that name; the lstat() below sorts
    // those out for the last part.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the directory " + partial.string() + ": " + systemReason();
      return false;
    }
  }
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = dir.string() + " is no directory (a symbolic link is not followed)";
    return false;
  }
  // 022 is the write permission of group and others: 0755 passes, 0775 leaves 020 and is refused.
  if (info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
    error = "others may change the directory " + dir.string() +
            ", so the token kept there is not safe: give --token-file a path in a directory "
            "of your own";
    return false;
  }
  return true;
}

Found readToken(const std::string& path, std::string& token, std::string& error) {
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from hanging on a FIFO.
  // The checks that follow use the open descriptor, so they hold for the very file that is read,
  // even if the path is given to another meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Found::none;
    error = errno == ELOOP ? path +
                                 " is a symbolic link, which is not followed: remove it, or "
                                 "give --token-file another path"
                           : "cannot read the token file " + path + ": " + systemReason();
    return Found::refused;
  }
  struct stat info {};
  // One byte more than a token file may have, so that a longer file shows by its size without
  // being read whole.
  std::string text(kReadLimit + 1, '\0');
  // Stays -1 in every branch that sets `error`, so the one test after close() covers them all.
  ssize_t got = -1;
  if (::fstat(fd, &info) != 0) {
    error = "cannot read the token file " + path + ": " + systemReason();
  } else if (!S_ISREG(info.st_mode)) {
    error = path + " is no regular file; give --token-file another path";
  } else if (info.st_uid != ::geteuid()) {
    error = "the token file " + path + " belongs to another user; " + kRenewAdvice;
  } else if ((info.st_mode & 077) != 0) {
    // 077 is every permission of group and others: 0600 passes, 0640 leaves 040 and is refused.
    error = "others may read the token file " + path + ": chmod 600 it, or " + kRenewAdvice;
  } else {
    got = ::read(fd, text.data(), text.size());
    if (got < 0) error = "cannot read the token file " + path + ": " + systemReason();
  }
  ::close(fd);
  if (got < 0) return Found::refused;
  text.resize(static_cast<std::size_t>(got));
  return tokenOfText(text, path, token, error);
}

// Writes a temporary file beside the target and renames it over the target. Being in the same
// directory, the rename is one step: a reader finds the old file or the whole new one, and a
// failure before it leaves the old token in place.
bool writeToken(const std::string& path, const std::string& token, std::string& error) {
  // mkstemp() puts the real name in place of the X's, so this string is also the one to rename or
  // remove.
  std::string temporary = path + ".new-XXXXXX";
  const int fd = ::mkstemp(temporary.data());  // O_EXCL, mode 0600
  if (fd < 0) {
    error = "cannot write the token file " + path + ": " + systemReason();
    return false;
  }
  const std::string line = token + "\n";
  // A short write counts as failure, and fsync() brings the bytes to disk before the rename makes
  // them the token.
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                       ::fsync(fd) == 0;
  // Taken before close(), which may change errno; empty if the writing went well, and then the
  // failing close() or rename() supplies the reason.
  const std::string reason = written ? std::string() : systemReason();
  const bool closed = ::close(fd) == 0;
  // rename() replaces whatever is at `path`, a link too, without following it.
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error =
        "cannot write the token file " + path + ": " + (reason.empty() ? systemReason() : reason);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

#else  // _WIN32: the file lies in the user's own profile, which only they may read

bool prepareDirectory(const std::filesystem::path& dir, std::string& error) {
  std::error_code failure;
  std::filesystem::create_directories(dir, failure);
  // symlink_status() looks at the last part itself, so a link to a directory does not pass as one.
  if (failure || !std::filesystem::is_directory(std::filesystem::symlink_status(dir))) {
    error = "cannot make the directory " + utf8FromPath(dir) + " (a symbolic link is not followed)";
    return false;
  }
  return true;
}

Found readToken(const std::string& path, std::string& token, std::string& error) {
  const std::filesystem::path file = pathFromUtf8(path);
  std::error_code failure;
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, failure);
  // Only a missing file leads to a new token; a status that cannot be read is not a regular file
  // and is refused below.
  if (status.type() == std::filesystem::file_type::not_found) return Found::none;
  if (std::filesystem::is_symlink(status)) {
    error = path +
            " is a symbolic link, which is not followed: remove it, or give --token-file "
            "another path";
    return Found::refused;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = path + " is no regular file; give --token-file another path";
    return Found::refused;
  }
  // Binary mode leaves CR LF as two bytes, so the size limit counts what is in the file.
  const int fd = ::_wopen(file.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    error = "cannot read the token file " + path + ": " + systemReason();
    return Found::refused;
  }
  std::string text(kReadLimit + 1, '\0');
  const int got = ::_read(fd, text.data(), static_cast<unsigned>(text.size()));
  ::_close(fd);
  if (got < 0) {
    error = "cannot read the token file " + path + ": " + systemReason();
    return Found::refused;
  }
  text.resize(static_cast<std::size_t>(got));
  return tokenOfText(text, path, token, error);
}

bool writeToken(const std::string& path, const std::string& token, std::string& error) {
  const std::filesystem::path file = pathFromUtf8(path);
  std::filesystem::path temporary = file;
  temporary += L".new";
  std::error_code ignored;
  // Needed because the name is fixed and _O_EXCL fails if the file exists.
  std::filesystem::remove(temporary, ignored);  // left by a start that failed
  const int fd =
      ::_wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    error = "cannot write the token file " + path + ": " + systemReason();
    return false;
  }
  const std::string line = token + "\n";
  const bool written = ::_write(fd, line.data(), static_cast<unsigned>(line.size())) ==
                       static_cast<int>(line.size());
  const bool closed = ::_close(fd) == 0;
  std::error_code failure;
  // The file is closed first, as Windows does not rename one that is held open this way; an
  // existing target is replaced.
  if (written && closed) std::filesystem::rename(temporary, file, failure);
  if (!written || !closed || failure) {
    error = "cannot write the token file " + path;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

#endif

}  // namespace

// Only works out a path: nothing is created or checked here. `error` is set only when there is no
// result.
std::optional<std::string> defaultTokenFile(std::string& error) {
#if defined(_WIN32)
  const std::optional<std::string> base = environmentUtf8("LOCALAPPDATA");
  if (base && !base->empty()) return utf8FromPath(pathFromUtf8(*base) / "solvic" / "panel-token");
  error = "LOCALAPPDATA is not set: give --token-file a path for the panel's token";
#else
  const std::optional<std::string> state = environmentUtf8("XDG_STATE_HOME");
  // The variable names an absolute path, or is ignored.
  if (state && !state->empty() && state->front() == '/') return *state + "/solvic/panel-token";
  // Reached also when XDG_STATE_HOME is relative: with "state" there and HOME=/home/u the path is
  // /home/u/.local/state/solvic/panel-token.
  const std::optional<std::string> home = environmentUtf8("HOME");
  if (home && !home->empty() && home->front() == '/')
    return *home + "/.local/state/solvic/panel-token";
  error =
      "neither XDG_STATE_HOME nor HOME names a directory: give --token-file a path for the "
      "panel's token";
#endif
  return std::nullopt;
}

// Returns the token to use, or nothing with the reason in `error`.
std::optional<std::string> loadOrMakeToken(const std::string& path, bool makeNew,
                                           std::string& error) {
  if (path.empty()) {
    error = "the token file's path is empty";
    return std::nullopt;
  }
  const std::filesystem::path file = pathFromUtf8(path);
  // A bare file name has no parent path, so no directory is made or checked for it.
  if (file.has_parent_path() && !prepareDirectory(file.parent_path(), error)) return std::nullopt;
  std::string token;
  // With makeNew the old file is not even read, so one that readToken() would refuse can still be
  // replaced.
  if (!makeNew) {
    const Found found = readToken(path, token, error);
    if (found == Found::token) return token;
    if (found == Found::refused) return std::nullopt;
  }
  std::optional<std::string> fresh = makeToken();
  if (!fresh) {
    error = "cannot read the system's random source for the access token";
    return std::nullopt;
  }
  // The token is handed out only once it is stored; otherwise pages would hold one that the next
  // start does not know.
  if (!writeToken(path, *fresh, error)) return std::nullopt;
  return fresh;
}

}  // namespace solvic::cli::serve
