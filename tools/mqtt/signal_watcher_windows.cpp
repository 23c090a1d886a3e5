#include <windows.h>

#include <csignal>
#include <mutex>

#include "mqtt/signal_watcher.h"

namespace solvic::cli::mqtt {
namespace {

// A closing console's handlers get five seconds from the system in all; the
// service needs at most its wait for the broker's acknowledgement (three
// seconds) and the disconnection.
constexpr DWORD kGoodbyeWaitMs = 4500;

std::mutex gMutex;
const std::function<void(int)>* gReport = nullptr;  // under gMutex
// Set while no watcher exists: a handler that waits returns then.
HANDLE gWatcherGone = nullptr;

int signalOfEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
    default:
      return 0;
  }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  return SignalWatcher::consoleEvent(event) ? TRUE : FALSE;
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> report) : report_(std::move(report)) {
  std::lock_guard lock(gMutex);
  if (gWatcherGone == nullptr) gWatcherGone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(gWatcherGone);
  gReport = &report_;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalWatcher::~SignalWatcher() {
  std::lock_guard lock(gMutex);
  gReport = nullptr;
  // The handler stays installed: a second Ctrl-C while the process ends must
  // not cut the end short. A closing console may now go.
  SetEvent(gWatcherGone);
}

bool SignalWatcher::consoleEvent(unsigned long event) {
  const int signal = signalOfEvent(event);
  if (signal == 0) return false;
  {
    std::lock_guard lock(gMutex);
    if (gReport != nullptr) (*gReport)(signal);
  }
  if (signal == SIGTERM && gWatcherGone != nullptr) {
    WaitForSingleObject(gWatcherGone, kGoodbyeWaitMs);
  }
  return true;
}

}  // namespace solvic::cli::mqtt
