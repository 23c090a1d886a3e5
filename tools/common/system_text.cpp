/*
 * Converts arguments, paths, file names and environment values between UTF-8 and what the system
 * expects, and switches the console to UTF-8. On Windows the conversions share wide and narrow,
 * and the console's former code page is kept so that an exit handler can put it back. Elsewhere
 * the bytes go through unchanged.
 */
#include "common/system_text.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on
#endif

namespace solvic::cli {

#if defined(_WIN32)
namespace {

// The first call measures and the second fills a string of exactly that size. The length is passed
// explicitly, so the view needs no terminator and none is counted. Empty text returns early
// because the API treats a zero length as an error; a failed measurement gives an empty string.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                        length);
  return text;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

// Zero means that there is nothing to restore.
UINT gConsoleCodePage = 0;

void restoreConsoleCodePage() {
  if (gConsoleCodePage != 0) SetConsoleOutputCP(gConsoleCodePage);
}

// The mode itself is not needed: GetConsoleMode fails for files and pipes, so its success
// identifies a console.
bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wideArguments == nullptr || count != argc) {
    // The wide command line does not match what the runtime split: keep
    // what it gave.
    if (wideArguments != nullptr) LocalFree(wideArguments);
    arguments.assign(argv, argv + argc);
  } else {
    for (int i = 0; i < count; ++i) arguments.push_back(narrow(wideArguments[i]));
    // The pointers and their strings are one allocation, freed once, after narrow has copied each
    // string.
    LocalFree(wideArguments);
  }
  // Starts at 1 so that the program's own name is never rewritten.
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i] == "/?" || arguments[i] == "-?") arguments[i] = "--help";
  return arguments;
}

void prepareConsoleOutput() {
  if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
  const UINT current = GetConsoleOutputCP();
  // The old page is recorded only after the switch succeeds. A second call finds UTF-8 already set
  // and returns here, so it neither overwrites the saved page nor registers the exit handler
  // again.
  if (current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  gConsoleCodePage = current;
  std::atexit(restoreConsoleCodePage);
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(wide(utf8));
}

std::string utf8FromPath(const std::filesystem::path& path) { return narrow(path.native()); }

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
  return _wfopen(wide(utf8Path).c_str(), wide(mode).c_str());
}

void setEnvironmentUtf8(const char* name, const std::string& value) {
  SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
  // The C runtime keeps its own copy of the environment for getenv.
  _wputenv_s(wide(name).c_str(), wide(value).c_str());
}

#else

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void prepareConsoleOutput() {}

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string utf8FromPath(const std::filesystem::path& path) { return path.string(); }

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
  return std::fopen(utf8Path.c_str(), mode);
}

void setEnvironmentUtf8(const char* name, const std::string& value) {
  // At the program's start, before any thread of its own.
  setenv(name, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

#endif

}  // namespace solvic::cli
