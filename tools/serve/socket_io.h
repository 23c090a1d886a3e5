// The few places where winsock and POSIX sockets differ, and the waits that
// the panel's connections build on them. Sockets are used without blocking:
// on POSIX each call says so (MSG_DONTWAIT), on Windows the socket is put in
// that mode when it is admitted (makeNonBlocking).
#pragma once

// httplib.h brings the sockets API: winsock on Windows, the POSIX headers
// elsewhere (named here as well, for what this file uses of them).
#include <httplib.h>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <chrono>
#include <string>

namespace solvic::cli::serve {

using SocketClock = std::chrono::steady_clock;

// The time by which the panel's connections keep their deadlines: the
// steady clock when serving, one that moves only when told in tests (so
// that a time-out is reached without waiting for it).
class PanelClock {
 public:
  virtual ~PanelClock() = default;
  virtual SocketClock::time_point now() const = 0;
  // How long a wait may block before it reads now() again: a clock that
  // jumps must be read often.
  virtual std::chrono::milliseconds recheckEvery() const = 0;
};
const PanelClock& steadyPanelClock();

#if defined(_WIN32)
inline constexpr int kSendFlags = 0;
inline constexpr int kReceiveFlags = 0;
inline constexpr int kShutBoth = SD_BOTH;
#else
inline constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
inline constexpr int kReceiveFlags = MSG_DONTWAIT;
inline constexpr int kShutBoth = SHUT_RDWR;
#endif

// The error of the last failed socket call, and what it means.
int lastSocketError();
bool interrupted(int error);
bool wouldBlock(int error);

void closeSocket(socket_t sock);
int pollOne(pollfd& entry, int timeoutMs);
// False when the socket cannot be put in that mode (on Windows only).
bool makeNonBlocking(socket_t sock);

// Waits until `sock` has `events` or the deadline (by `clock`) passes;
// false on time-out, error, hang-up without the event, or once `closing` is
// set.
bool waitFor(socket_t sock, short events, SocketClock::time_point deadline,
             const std::atomic<bool>& closing, const PanelClock& clock);

// The numeric address and port of an IPv4 or IPv6 socket address; an empty
// address and port 0 for any other family.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port);

}  // namespace solvic::cli::serve
