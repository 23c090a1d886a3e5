// The broker password handed over in the environment: read once, and then
// gone from every copy of the environment that a child process or a reader
// of this process's environment would find (the C runtime's, and on
// Windows the system's own block and the wide copy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mqtt/credentials.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>  // environ
#endif

namespace solvic::cli::mqtt {
namespace {

void setVariable(const char* value) {
#if defined(_WIN32)
  _putenv_s(kPasswordVariable, value);
#else
  setenv(kPasswordVariable, value, 1);
#endif
}

// Whether any copy of the environment still holds `text`.
bool environmentHolds(const std::string& text) {
  if (const char* value = std::getenv(kPasswordVariable); value != nullptr) return true;
#if defined(_WIN32)
  if (_wgetenv(L"SOLVIC_MQTT_PASSWORD") != nullptr) return true;
  wchar_t buffer[64];
  if (GetEnvironmentVariableW(L"SOLVIC_MQTT_PASSWORD", buffer, 64) != 0) return true;
  // The block a child process would be given.
  wchar_t* block = GetEnvironmentStringsW();
  bool found = false;
  const std::wstring wide(text.begin(), text.end());
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (std::wstring(entry).find(wide) != std::wstring::npos) found = true;
  }
  FreeEnvironmentStringsW(block);
  return found;
#else
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).find(text) != std::string::npos) return true;
  }
  return false;
#endif
}

TEST(Credentials, ThePasswordVariableIsTakenOutOfTheEnvironmentOnceRead) {
  const std::string secret = "s3cret-from-the-environment";
  setVariable(secret.c_str());
  ASSERT_TRUE(environmentHolds(secret));
  std::string reason, warning;
  const auto password = readPassword({}, reason, warning);
  ASSERT_TRUE(password) << reason;
  EXPECT_EQ(*password, secret);
  EXPECT_FALSE(environmentHolds(secret));

  // With a password file the variable goes too, unread.
  setVariable(secret.c_str());
  const auto fromMissingFile = readPassword({"no-such-password-file"}, reason, warning);
  EXPECT_FALSE(fromMissingFile);
  EXPECT_FALSE(environmentHolds(secret));
}

}  // namespace
}  // namespace solvic::cli::mqtt
