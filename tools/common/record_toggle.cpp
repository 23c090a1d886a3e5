#include "common/record_toggle.h"

#include <cstdio>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include "solvic.h"

namespace solvic::cli {

#if defined(_WIN32)

void toggleRecordingOnSignal(const GlobalOptions&) {}

#else

namespace {

// The signal only wakes the thread below: a handler may call write() alone.
int gWake = -1;

void onToggle(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up, so a write that fails loses nothing.
  if (::write(gWake, &byte, 1) < 0) errno = saved;
  errno = saved;
}

}  // namespace

void toggleRecordingOnSignal(const GlobalOptions& options) {
  if (options.recordFile.empty() || gWake >= 0) return;
  int wake[2];
  if (::pipe(wake) != 0) return;
  ::fcntl(wake[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(wake[1], F_SETFD, FD_CLOEXEC);
  ::fcntl(wake[1], F_SETFL, O_NONBLOCK);  // a burst of signals never blocks the handler
  gWake = wake[1];
  std::thread([file = options.recordFile, readEnd = wake[0]] {
    bool recording = true;
    for (char byte;;) {
      const ssize_t got = ::read(readEnd, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      if (recording) {
        const bool whole = solvicRecordTo(nullptr);
        std::fprintf(stderr, "solvic: recording to %s ended (SIGUSR1)%s\n", file.c_str(),
                     whole ? "" : ": the capture is not whole");
        recording = false;
      } else if (solvicRecordTo(file.c_str())) {
        std::fprintf(stderr, "solvic: recording to %s again (SIGUSR1)\n", file.c_str());
        recording = true;
      } else {
        std::fprintf(stderr, "solvic: SIGUSR1: %s\n", solvicLastFailureText());
      }
    }
  }).detach();
  struct sigaction action {};
  action.sa_handler = onToggle;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &action, nullptr);
}

#endif

}  // namespace solvic::cli
