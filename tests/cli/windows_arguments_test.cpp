// The tool's text at the Windows edges, in a program that has NOT the tool's
// UTF-8 manifest: as solvic.exe runs on Windows before 10 1903, where that
// manifest setting does not exist, and as the tool's code runs inside any
// other program. There the C runtime's argv and getenv hold the ANSI code
// page, where every character outside it has become '?', so only what is read
// again from the wide command line and environment arrives whole: the
// arguments, the drop-in named by SOLVIC_VIRTUAL_LIBRARY (and the panel's
// controls that load it), a secret taken from the environment (the panel and
// the MQTT service have no UTF-8 manifest on any Windows), and the capture
// that solvic.dll records to SOLVIC_RECORD.
//
//   solvic_windows_arguments_test           runs itself with the cases below
//   solvic_windows_arguments_test --child   (that run) checks them
//
// The first run builds the child's command line and environment as wide text
// with CreateProcessW, so the cases do not depend on how wine turns Unix
// bytes into UTF-16. Both runs refuse an ANSI code page of UTF-8, where argv
// would be right by luck and the test would show nothing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/dropin_search.h"
#include "common/environment_secret.h"
#include "common/system_text.h"
#if defined(SOLVIC_TEST_SERVE_CONTROLS)
#include "serve/virtual_controls.h"
#endif

namespace {

namespace fs = std::filesystem;

int gFailures = 0;

std::string hex(const std::string& text) {
  std::string out;
  char byte[4];
  for (unsigned char c : text) {
    std::snprintf(byte, sizeof byte, "%02X ", c);
    out += byte;
  }
  return out.empty() ? "(empty)" : out;
}

void expectText(const std::string& got, const std::string& wanted, const char* what) {
  if (got == wanted) return;
  std::printf("FAILED: %s: got %s, wanted %s\n", what, hex(got).c_str(), hex(wanted).c_str());
  ++gFailures;
}

void expect(bool condition, const char* what) {
  if (condition) return;
  std::printf("FAILED: %s\n", what);
  ++gFailures;
}

// A code page of UTF-8 would give the C runtime's argv the right bytes, and
// the cases would pass whatever utf8Arguments does.
bool codePageShowsTheFault() {
  const UINT codePage = GetACP();
  if (codePage != CP_UTF8) return true;
  std::printf(
      "FAILED: the ANSI code page is UTF-8 (65001), so the C runtime's argv is already "
      "UTF-8 and this test would prove nothing: run it with a locale whose code page is "
      "not UTF-8 (its ctest sets LC_ALL=C.UTF-8, whose code page under wine is Windows-1252)\n");
  return false;
}

// Outside the ANSI code page (Japanese, and a character outside the BMP, a
// surrogate pair in UTF-16), inside Windows-1252 but not ASCII (é, €).
constexpr const wchar_t* kMixedWide = L"\u65E5\u672C-\u00E9-\u20AC";
constexpr const char* kMixedUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC-\xC3\xA9-\xE2\x82\xAC";
constexpr const wchar_t* kEmojiWide = L"\U0001F600";
constexpr const char* kEmojiUtf8 = "\xF0\x9F\x98\x80";
// A directory for the drop-in whose name is outside the ANSI code page.
constexpr const wchar_t* kDirectoryWide = L"drop-in \u65E5\u672C \U0001F600";
// A broker password, as the MQTT service takes it from its environment.
constexpr const wchar_t* kSecretWide = L"pa\u00DF-\u65E5\U0001F600";
constexpr const char* kSecretUtf8 = "pa\xC3\x9F-\xE6\x97\xA5\xF0\x9F\x98\x80";
// A capture's name inside Windows-1252 but not ASCII, so no UTF-8 there.
constexpr const wchar_t* kCaptureWide = L"capture \u00E9.jsonl";

std::wstring selfPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// The child: the arguments of runChild(), and SOLVIC_VIRTUAL_LIBRARY naming a
// file in kDirectoryWide.
int checkChild(int argc, char** argv) {
  if (!codePageShowsTheFault()) return 1;
  // The C runtime's own argv lost the characters: what the cases show.
  expect(argc >= 3 && std::strcmp(argv[2], kMixedUtf8) != 0,
         "the C runtime's argv is not UTF-8 in this code page");

  struct Case {
    const char* wanted;
    const char* what;
  };
  static const Case kCases[] = {
      {"--child", "the first argument"},
      {kMixedUtf8, "an argument outside the ANSI code page"},
      {kEmojiUtf8, "a character outside the BMP"},
      {"two words", "an argument with a space"},
      {"", "an empty argument"},
      {"--help", "/? is --help"},
      {"--help", "-? is --help"},
      {"x/?", "/? only as the whole argument"},
      {"/??", "/?? is left as it is"},
  };
  const std::vector<std::string> arguments = solvic::cli::utf8Arguments(argc, argv);
  if (arguments.size() != std::size(kCases) + 1) {
    std::printf("FAILED: %zu arguments, wanted %zu\n", arguments.size(), std::size(kCases) + 1);
    return 1;
  }
  for (std::size_t i = 0; i < std::size(kCases); ++i)
    expectText(arguments[i + 1], kCases[i].wanted, kCases[i].what);

  // A count that is not the wide command line's (a program that called
  // utf8Arguments with arguments of its own): the given argv is kept, and
  // /? is still help.
  char name[] = "solvic";
  char asking[] = "/?";
  char plain[] = "caf\xE9";
  char* given[] = {name, asking, plain};
  const std::vector<std::string> kept = solvic::cli::utf8Arguments(3, given);
  expect(kept.size() == 3, "a count unlike the command line's keeps the given arguments");
  if (kept.size() == 3) {
    expectText(kept[0], "solvic", "the kept program name");
    expectText(kept[1], "--help", "/? among the kept arguments");
    expectText(kept[2], "caf\xE9", "a kept argument, as the runtime gave it");
  }

  // A secret from the environment: whole, and gone from it.
  expectText(solvic::cli::takeEnvironmentSecret("SOLVIC_TEST_SECRET"), kSecretUtf8,
             "a secret outside the code page from the environment");
  expect(std::getenv("SOLVIC_TEST_SECRET") == nullptr &&
             GetEnvironmentVariableW(L"SOLVIC_TEST_SECRET", nullptr, 0) == 0,
         "the secret is gone from the environment");

  // solvic.dll records to SOLVIC_RECORD from the moment it is loaded: the
  // first run looks at the capture.
  const fs::path library = fs::path(selfPath()).parent_path() / L"solvic.dll";
  expect(LoadLibraryW(library.c_str()) != nullptr, "solvic.dll loads");

  // The drop-in named by the environment, in a directory outside the code
  // page: found, and named in UTF-8.
  std::vector<std::string> tried;
  const auto found = solvic::cli::findVirtualDropin(tried);
  std::error_code ec;
  const fs::path wantedDropin = fs::absolute(fs::path(kDirectoryWide) / L"SiUSBXp.dll", ec);
  expect(found.has_value() && fs::equivalent(*found, wantedDropin, ec),
         "SOLVIC_VIRTUAL_LIBRARY in a directory outside the code page is found");
  expect(tried.size() == 1, "SOLVIC_VIRTUAL_LIBRARY is the only place looked at");
  if (tried.size() == 1)
    expectText(tried[0], solvic::cli::utf8FromPath(wantedDropin),
               "the drop-in's path as looked at, in UTF-8");
#if defined(SOLVIC_TEST_SERVE_CONTROLS)
  // The panel's controls of the virtual unit load that drop-in by its path.
  if (found) {
    std::string error;
    const auto controls =
        solvic::cli::serve::VirtualControls::open(solvic::cli::utf8FromPath(*found), 0, error);
    if (!controls) std::printf("FAILED: the panel's virtual controls: %s\n", error.c_str());
    gFailures += controls ? 0 : 1;
  }
#endif
  return gFailures == 0 ? 0 : 1;
}

// The first run: the drop-in in a directory named outside the code page,
// then the child with the cases.
int runChild() {
  if (!codePageShowsTheFault()) return 1;
  const std::wstring self = selfPath();
  if (self.empty()) {
    std::printf("FAILED: the program's own path is unknown\n");
    return 1;
  }
  std::error_code ec;
  fs::create_directories(kDirectoryWide, ec);
  const fs::path dropin = fs::absolute(fs::path(kDirectoryWide) / L"SiUSBXp.dll", ec);
  // The virtual unit's drop-in, copied from beside the program.
  const fs::path besideSelf = fs::path(self).parent_path() / L"SiUSBXp.dll";
  if (!CopyFileW(besideSelf.c_str(), dropin.c_str(), FALSE)) {
    std::printf("FAILED: cannot copy the drop-in: error %lu\n", GetLastError());
    return 1;
  }
  SetEnvironmentVariableW(L"SOLVIC_VIRTUAL_LIBRARY", dropin.c_str());
  SetEnvironmentVariableW(L"SOLVIC_TEST_SECRET", kSecretWide);
  // A recording that solvic.dll starts in the child as it loads.
  const fs::path capture = fs::absolute(fs::path(kDirectoryWide) / kCaptureWide, ec);
  fs::remove(capture, ec);
  SetEnvironmentVariableW(L"SOLVIC_RECORD", capture.c_str());

  std::wstring commandLine = L"\"" + self + L"\" --child " + kMixedWide + L" " + kEmojiWide +
                             L" \"two words\" \"\" /? -? x/? /??";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("FAILED: cannot start the child: error %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (status != 0) return 1;
  // The capture that the library began, by its name from the environment
  // (empty: it is written from the first bridge operation on).
  if (GetFileAttributesW(capture.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("FAILED: SOLVIC_RECORD named outside ASCII gave no capture file\n");
    return 1;
  }
  std::printf("all cases passed\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return checkChild(argc, argv);
  return runChild();
}
