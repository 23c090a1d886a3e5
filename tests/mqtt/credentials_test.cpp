// The broker password handed over in the environment: read once, and then
// gone from every copy of the environment that a child process or a reader
// of this process's environment would find (the C runtime's, and on
// Windows the system's own block and the wide copy).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mqtt/credentials.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>  // environ
#endif

namespace solvic::cli::mqtt {
namespace {

void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

void setVariable(const char* value) { setVariable(kPasswordVariable, value); }

void removeVariable(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

// The value of `name` in every copy of the environment that has it, the same
// in each; "" when a copy has none or they differ.
std::string variableEverywhere(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return "";
#if defined(_WIN32)
  const std::wstring wideName(name, name + std::strlen(name));
  const std::wstring wideValue(value, value + std::strlen(value));
  const wchar_t* wide = _wgetenv(wideName.c_str());
  if (wide == nullptr || wideValue != wide) return "";
  wchar_t buffer[64];
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), buffer, 64);
  if (length == 0 || length >= 64 || wideValue != std::wstring(buffer, length)) return "";
#endif
  return value;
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

// Only the variable of that very name goes: its neighbours by name stay
// whole in every copy of the environment.
TEST(Credentials, VariablesWhoseNamesMerelyStartWithThePasswordVariablesStay) {
  const std::string passwordFile = std::string(kPasswordVariable) + "_FILE";
  const std::string longer = std::string(kPasswordVariable) + "X";
  const std::string shorter(kPasswordVariable, std::strlen(kPasswordVariable) - 1);
  setVariable(passwordFile.c_str(), "/run/secrets/broker");
  setVariable(longer.c_str(), "kept-too");
  setVariable(shorter.c_str(), "kept-as-well");
  setVariable("s3cret");
  std::string reason, warning;
  const auto password = readPassword({}, reason, warning);
  ASSERT_TRUE(password) << reason;
  EXPECT_EQ(*password, "s3cret");
  EXPECT_FALSE(environmentHolds("s3cret"));
  EXPECT_EQ(variableEverywhere(passwordFile.c_str()), "/run/secrets/broker");
  EXPECT_EQ(variableEverywhere(longer.c_str()), "kept-too");
  EXPECT_EQ(variableEverywhere(shorter.c_str()), "kept-as-well");
  for (const std::string& name : {passwordFile, longer, shorter}) removeVariable(name.c_str());
}

}  // namespace
}  // namespace solvic::cli::mqtt
