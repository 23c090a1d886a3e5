#include "mqtt/credentials.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/environment_secret.h"
#include "common/system_text.h"

namespace solvic::cli::mqtt {
namespace {

constexpr std::size_t kMaxPasswordBytes = 1024;

}  // namespace

std::optional<std::string> readPassword(const PasswordSource& source, std::string& reason,
                                        std::string& warning) {
  // Taken out of the environment even when the file wins: it must not stay
  // readable there either.
  std::string fromEnvironment = takeEnvironmentSecret(kPasswordVariable);
  if (source.file.empty()) return fromEnvironment;
  fromEnvironment.assign(fromEnvironment.size(), '\0');

  std::error_code error;
  // A UTF-8 name, as the tool reads its arguments (on Windows too).
  const std::filesystem::path path = pathFromUtf8(source.file);
  if (std::filesystem::is_directory(path, error)) {
    reason = "the password file " + source.file + " is a directory";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    reason = "cannot read the password file " + source.file;
    return std::nullopt;
  }
  // The first line only, and never more of it than a password can be: the
  // file may be a pipe or a device that never ends a line.
  std::string password;
  char c = 0;
  while (password.size() <= kMaxPasswordBytes + 1 && file.get(c) && c != '\n') password += c;
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    reason = "the password file " + source.file + " holds no password on its first line";
    return std::nullopt;
  }
  if (password.size() > kMaxPasswordBytes) {
    reason = "the password in " + source.file + " is longer than 1024 bytes";
    return std::nullopt;
  }
#if defined(_WIN32)
  // A file's access is a matter of its access control list, which a user's
  // profile folder keeps to that user already.
  (void)warning;
#else
  struct stat status {};
  if (stat(source.file.c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    warning = "the password file " + source.file + " can be read by other users (chmod 600 it)";
  }
#endif
  return password;
}

}  // namespace solvic::cli::mqtt
