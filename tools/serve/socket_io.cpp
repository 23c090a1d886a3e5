/*
 * Gives the panel's connections one way to wait on a socket with a deadline, the same over winsock
 * and POSIX. waitFor() is the core: it cuts a long wait into polls through pollOne(), and between
 * them looks at the closing flag and at the clock it was given. The small functions chosen by
 * platform keep error codes and socket calls out of that loop.
 */
#include "serve/socket_io.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace solvic::cli::serve {
namespace {

#if defined(_WIN32)
// A socket shut down by another thread is not sure to wake a WSAPoll on it,
// so waits look at the connection's closing flag this often: soon enough for
// Ctrl-C, seldom enough that a hundred waiting connections cost nothing.
constexpr std::chrono::milliseconds kClosingCheckInterval{500};
#else
// shutdown() from another thread wakes a poll() at once.
constexpr std::chrono::milliseconds kClosingCheckInterval{1'000'000};
#endif

// Clamped because poll() takes a negative timeout as "wait for ever": a deadline 250 ms past gives
// 0, not -250.
int millisecondsUntil(SocketClock::time_point deadline, const PanelClock& clock) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000));
}

class SteadyPanelClock final : public PanelClock {
 public:
  SocketClock::time_point now() const override { return SocketClock::now(); }
  // Its waits end at their deadlines by themselves.
  std::chrono::milliseconds recheckEvery() const override { return kClosingCheckInterval; }
};

}  // namespace

const PanelClock& steadyPanelClock() {
  // Made on the first call, which C++ keeps to one thread, and valid until the program exits.
  static const SteadyPanelClock clock;
  return clock;
}

#if defined(_WIN32)
// Ask right after the failed call: a later call may replace the value.
int lastSocketError() { return WSAGetLastError(); }
bool interrupted(int error) { return error == WSAEINTR; }
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }
void closeSocket(socket_t sock) { ::closesocket(sock); }
int pollOne(pollfd& entry, int timeoutMs) { return ::WSAPoll(&entry, 1, timeoutMs); }
bool makeNonBlocking(socket_t sock) {
  u_long on = 1;
  return ::ioctlsocket(sock, FIONBIO, &on) == 0;
}
#else
int lastSocketError() { return errno; }
bool interrupted(int error) { return error == EINTR; }
// POSIX lets the two codes differ, so both are tested.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
void closeSocket(socket_t sock) { ::close(sock); }
int pollOne(pollfd& entry, int timeoutMs) { return ::poll(&entry, 1, timeoutMs); }
bool makeNonBlocking(socket_t) { return true; }
#endif

bool waitFor(socket_t sock, short events, SocketClock::time_point deadline,
             const std::atomic<bool>& closing, const PanelClock& clock) {
  // The shorter interval wins: a clock that asks for 5 ms is read again every 5 ms, whatever the
  // platform allows.
  const std::chrono::milliseconds recheck = std::min(kClosingCheckInterval, clock.recheckEvery());
  for (;;) {
    if (closing) return false;
    const SocketClock::time_point wake = std::min(deadline, clock.now() + recheck);
    pollfd entry{};
    entry.fd = sock;
    entry.events = events;
    const int ready = pollOne(entry, millisecondsUntil(wake, clock));
    // A hang-up counts as ready, so the caller's next socket call meets the end; POLLERR alone or
    // a bad descriptor gives false.
    if (ready > 0) return (entry.revents & (events | POLLHUP)) != 0 && !(entry.revents & POLLNVAL);
    if (ready == 0) {
      // A poll that ran out may have reached only the recheck time, so the deadline itself
      // decides.
      if (clock.now() >= deadline) return false;
      continue;
    }
    // After a signal the timeout is worked out anew from the deadline, so interruptions do not
    // lengthen the wait.
    if (!interrupted(lastSocketError())) return false;
  }
}

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    // Ports are stored high byte first: the bytes 1F 59 give 8025.
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  } else {
    port = 0;
  }
  ip = text;
}

}  // namespace solvic::cli::serve
