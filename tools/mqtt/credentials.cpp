#include "mqtt/credentials.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#ifndef _WIN32
#include <unistd.h>  // environ
#endif

namespace solvic::cli::mqtt {
namespace {

constexpr std::size_t kMaxPasswordBytes = 1024;

#ifdef _WIN32
std::string takeVariable() {
  const char* value = std::getenv(kPasswordVariable);
  std::string password = value == nullptr ? "" : value;
  _putenv_s(kPasswordVariable, "");
  return password;
}
#else
// Takes the password out of the environment block itself. unsetenv() alone
// only drops the pointer from `environ`: the bytes stay where the kernel put
// them at exec, and /proc/PID/environ goes on showing them. So every
// "NAME=value" entry is overwritten in place once the array no longer holds
// it (unsetenv removes every entry of the name, and frees none of them).
std::string takeVariable() {
  const std::size_t nameLength = std::strlen(kPasswordVariable);
  std::vector<char*> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kPasswordVariable, nameLength) == 0 && (*entry)[nameLength] == '=') {
      entries.push_back(*entry);
    }
  }
  const char* value = std::getenv(kPasswordVariable);
  std::string password = value == nullptr ? "" : value;
  unsetenv(kPasswordVariable);
  for (char* entry : entries) std::memset(entry, 0, std::strlen(entry));
  return password;
}
#endif

}  // namespace

std::optional<std::string> readPassword(const PasswordSource& source, std::string& reason,
                                        std::string& warning) {
  // Taken out of the environment even when the file wins: it must not stay
  // readable there either.
  std::string fromEnvironment = takeVariable();
  if (source.file.empty()) return fromEnvironment;
  fromEnvironment.assign(fromEnvironment.size(), '\0');

  std::error_code error;
  if (std::filesystem::is_directory(source.file, error)) {
    reason = "the password file " + source.file + " is a directory";
    return std::nullopt;
  }
  std::ifstream file(source.file, std::ios::binary);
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
#ifndef _WIN32
  struct stat status {};
  if (stat(source.file.c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    warning = "the password file " + source.file + " can be read by other users (chmod 600 it)";
  }
#endif
  return password;
}

}  // namespace solvic::cli::mqtt
