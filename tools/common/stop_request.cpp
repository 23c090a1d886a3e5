#include "common/stop_request.h"

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#endif

namespace solvic::cli {
namespace {

std::atomic<bool> gStopRequested{false};

#if defined(_WIN32)
// Signalled by stopCompleted(); the system gives a closing console's
// handlers about five seconds in all.
HANDLE gCompleted = nullptr;
constexpr DWORD kCompletionWaitMs = 4000;

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      gStopRequested = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      gStopRequested = true;
      if (gCompleted != nullptr) WaitForSingleObject(gCompleted, kCompletionWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}
#else
extern "C" void onSignal(int) { gStopRequested = true; }
#endif

}  // namespace

void watchForStopRequest() {
#if defined(_WIN32)
  if (gCompleted == nullptr) gCompleted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  // Neither can fail: both signals exist and may be caught.
  (void)std::signal(SIGINT, onSignal);
  (void)std::signal(SIGTERM, onSignal);
#endif
}

bool stopRequested() { return gStopRequested; }

void stopCompleted() {
#if defined(_WIN32)
  if (gCompleted != nullptr) SetEvent(gCompleted);
#endif
}

}  // namespace solvic::cli
