/*
 * Fetches the broker password from the first line of a named file or, when no file is named, from
 * an environment variable that is removed once read. An unusable file gives no value and a reason;
 * loose file permissions only give a warning.
 */
#include "mqtt/credentials.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace solvic::cli::mqtt {
namespace {

constexpr std::size_t kMaxPasswordBytes = 1024;

void dropVariable() {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s(kPasswordVariable, "");
#else
  unsetenv(kPasswordVariable);
#endif
}

}  // namespace

std::optional<std::string> readPassword(const PasswordSource& source, std::string& reason,
                                        std::string& warning) {
  if (source.file.empty()) {
    const char* value = std::getenv(kPasswordVariable);
    std::string password = value == nullptr ? "" : value;
    // Only after the copy: `value` points into the environment. A second call would find nothing.
    dropVariable();
    return password;
  }

  std::ifstream file(source.file, std::ios::binary);
  if (!file) {
    reason = "cannot read the password file " + source.file;
    return std::nullopt;
  }
  std::string password;
  std::getline(file, password);
  // Binary mode keeps the CR of a CRLF line end.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    reason = "the password file " + source.file + " holds no password on its first line";
    return std::nullopt;
  }
  if (password.size() > kMaxPasswordBytes) {
    reason = "the password in " + source.file + " is longer than 1024 bytes";
    return std::nullopt;
  }
#ifndef _WIN32
  struct stat status {};
  if (stat(source.file.c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    warning = "the password file " + source.file + " can be read by other users (chmod 600 it)";
  }
#endif
  return password;
}

}  // namespace solvic::cli::mqtt
