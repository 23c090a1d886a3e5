// Loads solvic.dll as a caller would and reports where its bridge library
// came from. Each test of the search order runs it in its own directory
// layout (tests/windows/CMakeLists.txt), as a process of its own: a bridge
// library, once loaded, would be found again by name by every later load.
//
//   solvic_load_probe <solvic.dll> <expected SiUSBXp.dll | - | system>
//                     [--install <SiUSBXp.dll>] [--system <SiUSBXp.dll>]
//                     [--choose <library>] [--failure <text>]
//
// Paths are relative to the probe's own directory. With "-", no bridge
// library may be loaded and checkSolvicUsb() must fail; "system" expects the
// copy in the system directory. The stand-in bridge library reports the unit
// as attached, so whenever one is loaded, checkSolvicUsb() succeeds.
//   --install  first removes the bridge library beside solvic.dll, checks that
//              the unit is not found, copies the given file there and checks
//              again: a failed load is tried again at the next need.
//   --system   copies the given file into the system directory for the run
//              and removes it afterwards (the test runs alone).
//   --choose   chooses a library by its full path (or, given "solvic.dll",
//              the control library itself; given "not-utf-8", a path that is
//              not UTF-8) with solvicUseBridgeLibrary, which must refuse it.
//   --failure  the failure text of the failed need must contain this text
//              (each of them, when given more than once).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using Check = bool();
using FailureText = const char*();
using UseBridgeLibrary = bool(const char*);

int gFailures = 0;

void expect(bool condition, const char* what) {
  if (!condition) {
    std::printf("FAILED: %s\n", what);
    ++gFailures;
  }
}

std::wstring modulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

std::wstring fullPath(const std::wstring& path) {
  wchar_t buffer[4096];
  const DWORD length = GetFullPathNameW(path.c_str(), 4096, buffer, nullptr);
  return length > 0 && length < 4096 ? std::wstring(buffer, length) : path;
}

// `relative` taken from the probe's own directory.
std::wstring besideProbe(const std::wstring& relative) {
  const std::wstring self = modulePath(nullptr);
  return fullPath(self.substr(0, self.find_last_of(L"\\/") + 1) + relative);
}

std::wstring widen(const char* text) {
  std::wstring wide;
  for (; *text; ++text) wide += static_cast<wchar_t>(*text);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  std::string text;
  for (wchar_t c : wide) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

// Where the loaded bridge library came from, or "-" when none is loaded.
std::wstring loadedBridge() {
  const HMODULE bridge = GetModuleHandleW(L"SiUSBXp.dll");
  return bridge ? fullPath(modulePath(bridge)) : L"-";
}

void expectBridge(const std::wstring& expected) {
  const std::wstring loaded = loadedBridge();
  if (_wcsicmp(loaded.c_str(), expected.c_str()) != 0) {
    std::printf("FAILED: bridge library %s, expected %s\n", narrow(loaded).c_str(),
                narrow(expected).c_str());
    ++gFailures;
  }
}

std::wstring systemCopy() {
  wchar_t directory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(directory, length) + L"\\SiUSBXp.dll"
                                         : std::wstring();
}

std::string utf8(const std::wstring& wide) {
  char text[4096];
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
  return length > 0 ? std::string(text) : std::string();
}

template <typename Function>
Function* exported(HMODULE library, const char* name) {
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: %s <solvic.dll> <SiUSBXp.dll|-|system> [options]\n", argv[0]);
    return 2;
  }
  std::string install, system, choose;
  std::vector<std::string> failures;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--failure") {
      failures.push_back(argv[i + 1]);
      continue;
    }
    std::string* value = option == "--install"  ? &install
                         : option == "--system" ? &system
                         : option == "--choose" ? &choose
                                                : nullptr;
    if (value == nullptr) {
      std::printf("unknown option %s\n", argv[i]);
      return 2;
    }
    *value = argv[i + 1];
  }
  if (argc % 2 == 0) {
    std::printf("an option lacks its value\n");
    return 2;
  }
  const std::wstring library = besideProbe(widen(argv[1]));
  const std::string expectedName = argv[2];
  const bool expectLoaded = expectedName != "-";
  const std::wstring systemPath = systemCopy();
  const std::wstring expected = !expectLoaded              ? L"-"
                                : expectedName == "system" ? systemPath
                                                           : besideProbe(widen(argv[2]));

  const std::wstring installed =
      library.substr(0, library.find_last_of(L"\\/") + 1) + L"SiUSBXp.dll";
  if (!install.empty()) {
    DeleteFileW(installed.c_str());
    expect(GetFileAttributesW(installed.c_str()) == INVALID_FILE_ATTRIBUTES,
           "no bridge library beside solvic.dll at first");
  }
  if (!system.empty() &&
      !CopyFileW(besideProbe(widen(system.c_str())).c_str(), systemPath.c_str(), FALSE)) {
    std::printf("FAILED: cannot copy %s into the system directory\n", system.c_str());
    return 1;
  }

  expect(GetModuleHandleW(L"SiUSBXp.dll") == nullptr, "no bridge library before the load");
  const HMODULE solvic = LoadLibraryW(library.c_str());
  if (solvic == nullptr) {
    std::printf("FAILED: cannot load %s (error %lu)\n", narrow(library).c_str(), GetLastError());
    return 1;
  }
  auto checkSolvicUsb = exported<Check>(solvic, "checkSolvicUsb");
  auto usbClose = exported<Check>(solvic, "usbClose");
  auto lastFailureText = exported<FailureText>(solvic, "solvicLastFailureText");
  auto useBridgeLibrary = exported<UseBridgeLibrary>(solvic, "solvicUseBridgeLibrary");
  if (!checkSolvicUsb || !usbClose || !lastFailureText || !useBridgeLibrary) {
    std::printf("FAILED: solvic.dll lacks its connection exports\n");
    return 1;
  }
  expect(GetModuleHandleW(L"SiUSBXp.dll") == nullptr, "loading solvic.dll loads no bridge library");

  if (!install.empty()) {
    expect(!checkSolvicUsb(), "no unit without a bridge library");
    expectBridge(L"-");
    const std::wstring source = besideProbe(widen(install.c_str()));
    if (!CopyFileW(source.c_str(), installed.c_str(), FALSE)) {
      std::printf("FAILED: cannot copy %s\n", narrow(source).c_str());
      return 1;
    }
  }

  std::string why;
  if (!choose.empty()) {
    const std::string path = choose == "solvic.dll"  ? utf8(library)
                             : choose == "not-utf-8" ? std::string("C:\\bridge\xFF.dll")
                                                     : choose;
    expect(!useBridgeLibrary(path.c_str()), "the chosen library is refused");
    why = lastFailureText();
  } else {
    expect(checkSolvicUsb() == expectLoaded,
           expectLoaded ? "the unit is found" : "no unit is found");
    if (!expectLoaded) why = lastFailureText();
    expectBridge(expected);
    // A second need loads nothing else.
    expect(checkSolvicUsb() == expectLoaded, "the same result the second time");
    expectBridge(expected);
    usbClose();
  }
  for (const std::string& failure : failures) {
    if (why.find(failure) == std::string::npos) {
      std::printf("FAILED: the failure text \"%s\" lacks \"%s\"\n", why.c_str(), failure.c_str());
      ++gFailures;
    }
  }

  if (gFailures == 0) std::printf("bridge library: %s\n", narrow(loadedBridge()).c_str());
  if (!why.empty()) std::printf("failure: %s\n", why.c_str());
  return gFailures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  // The copy in the system directory is removed, whatever the outcome, once
  // nothing holds it loaded.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--system") != 0) continue;
    for (const wchar_t* name : {L"solvic.dll", L"SiUSBXp.dll"})
      for (int n = 0; n < 8; ++n)
        if (const HMODULE module = GetModuleHandleW(name)) FreeLibrary(module);
    if (!DeleteFileW(systemCopy().c_str())) {
      std::printf("FAILED: cannot remove the copy in the system directory\n");
      return 1;
    }
  }
  return status;
}
