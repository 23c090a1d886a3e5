// Loads solvic.dll as a caller would and reports where its bridge library
// came from. Each test of the search order runs it in its own directory
// layout (tests/windows/CMakeLists.txt), as a process of its own: a bridge
// library, once loaded, would be found again by name by every later load.
//
//   solvic_load_probe <solvic.dll> <expected SiUSBXp.dll | -> [--install <SiUSBXp.dll>]
//
// Paths are relative to the probe's own directory. With "-", no bridge
// library may be loaded and checkSolvicUsb() must fail. The stand-in bridge
// library reports the unit as attached, so whenever one is loaded,
// checkSolvicUsb() succeeds. --install first removes the bridge library beside
// solvic.dll, checks that the unit is not found, copies the given file there
// and checks again: a failed load is tried again at the next need.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using Check = bool();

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--install")) {
    std::printf("usage: %s <solvic.dll> <SiUSBXp.dll|-> [--install <SiUSBXp.dll>]\n", argv[0]);
    return 2;
  }
  const std::wstring library = besideProbe(widen(argv[1]));
  const bool expectLoaded = std::string(argv[2]) != "-";
  const std::wstring expected = expectLoaded ? besideProbe(widen(argv[2])) : L"-";

  const std::wstring installed =
      library.substr(0, library.find_last_of(L"\\/") + 1) + L"SiUSBXp.dll";
  if (argc == 5) {
    DeleteFileW(installed.c_str());
    expect(GetFileAttributesW(installed.c_str()) == INVALID_FILE_ATTRIBUTES,
           "no bridge library beside solvic.dll at first");
  }

  expect(GetModuleHandleW(L"SiUSBXp.dll") == nullptr, "no bridge library before the load");
  const HMODULE solvic = LoadLibraryW(library.c_str());
  if (solvic == nullptr) {
    std::printf("FAILED: cannot load %s (error %lu)\n", narrow(library).c_str(), GetLastError());
    return 1;
  }
  auto checkSolvicUsb = reinterpret_cast<Check*>(
      reinterpret_cast<void (*)()>(GetProcAddress(solvic, "checkSolvicUsb")));
  auto usbClose =
      reinterpret_cast<Check*>(reinterpret_cast<void (*)()>(GetProcAddress(solvic, "usbClose")));
  if (checkSolvicUsb == nullptr || usbClose == nullptr) {
    std::printf("FAILED: solvic.dll lacks its connection exports\n");
    return 1;
  }
  expect(GetModuleHandleW(L"SiUSBXp.dll") == nullptr, "loading solvic.dll loads no bridge library");

  if (argc == 5) {
    expect(!checkSolvicUsb(), "no unit without a bridge library");
    expectBridge(L"-");
    const std::wstring source = besideProbe(widen(argv[4]));
    if (!CopyFileW(source.c_str(), installed.c_str(), FALSE)) {
      std::printf("FAILED: cannot copy %s\n", narrow(source).c_str());
      return 1;
    }
  }

  expect(checkSolvicUsb() == expectLoaded, expectLoaded ? "the unit is found" : "no unit is found");
  expectBridge(expected);
  // A second need loads nothing else.
  expect(checkSolvicUsb() == expectLoaded, "the same result the second time");
  expectBridge(expected);
  usbClose();

  if (gFailures == 0) std::printf("bridge library: %s\n", narrow(loadedBridge()).c_str());
  return gFailures == 0 ? 0 : 1;
}
