#include "solvic/system/service_launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/context.h"
#include "common/environment_secret.h"
#include "common/system_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace solvic::cli {
namespace {

namespace fs = std::filesystem;

int reportMissing(const ServiceProgram& program, const fs::path& path) {
  std::fprintf(stderr, "solvic: %s is not installed: there is no %s beside this solvic (%s); %s\n",
               program.command.c_str(), program.name.c_str(), utf8FromPath(path).c_str(),
               program.missing.c_str());
  return kExitFailed;
}

#if defined(_WIN32)
// The arguments of this process's command line as it was given, without
// the program name (whose quoting rules differ from the arguments').
std::wstring argumentsAfterProgramName() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

// The child shares the console and gets its events too: it stops itself on
// Ctrl-C and on Ctrl-Break, and this process waits for it to, rather than
// ending at once (the default for Ctrl-Break) and giving the console back
// while the child is still saying goodbye. A closing console ends both, each
// after its own handler.
BOOL WINAPI outliveChild(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}
#endif

}  // namespace

fs::path besideTool(const std::string& program, std::string& error) {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) {
    error = "cannot tell which directory this solvic is in";
    return {};
  }
  return fs::path(std::wstring(buffer.data(), length)).parent_path() / (program + ".exe");
#else
  // The kernel's own record of the running executable: argv[0] may be a bare
  // name found on PATH, or anything the caller chose.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = "cannot tell which directory this solvic is in (/proc/self/exe: " + ec.message() + ")";
    return {};
  }
  return self.parent_path() / program;
#endif
}

int runBesideTool(const ServiceProgram& program, char** argv) {
  std::string error;
  const fs::path path = besideTool(program.name, error);
  if (path.empty()) {
    std::fprintf(stderr, "solvic: cannot run %s: %s\n", program.command.c_str(), error.c_str());
    return kExitFailed;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return reportMissing(program, path);
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(_WIN32)
  (void)argv;
  std::wstring commandLine = L"\"" + path.wstring() + L"\"" + argumentsAfterProgramName();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // An internal error of the system's (seen under wine when many programs
  // start at once) passes: a few more tries, a moment apart, before giving up.
  bool started = false;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 4 && !started; ++attempt) {
    if (attempt > 0) Sleep(100);
    started = CreateProcessW(path.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &startup, &child) != 0;
    startError = started ? 0 : GetLastError();
    if (startError != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    std::fprintf(stderr, "solvic: cannot run %s (Windows error %lu)\n", utf8FromPath(path).c_str(),
                 static_cast<unsigned long>(startError));
    return kExitFailed;
  }
  // The child has its copy of the environment: a secret in it is the
  // child's alone from now on.
  if (!program.secretVariable.empty()) forgetEnvironmentSecret(program.secretVariable.c_str());
  SetConsoleCtrlHandler(outliveChild, TRUE);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = kExitFailed;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
#else
  const std::string file = path.string();
  std::vector<char*> arguments{const_cast<char*>(file.c_str())};
  for (char** given = argv && *argv ? argv + 1 : nullptr; given && *given; ++given)
    arguments.push_back(*given);
  arguments.push_back(nullptr);
  execv(file.c_str(), arguments.data());
  const int failure = errno;
  if (failure == ENOENT) return reportMissing(program, path);
  std::fprintf(stderr, "solvic: cannot run %s: %s\n", file.c_str(),
               std::generic_category().message(failure).c_str());
  return kExitFailed;
#endif
}

}  // namespace solvic::cli
