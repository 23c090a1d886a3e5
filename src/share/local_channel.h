// The local channel between the library and the owner of a unit: where the
// two meet, how a client connects and how the owner listens, the byte
// transfers with their deadlines, and the start of the owner program. One
// implementation per system (a Unix-domain socket in a directory of the
// user's own; a named pipe on Windows). Nothing here throws or reads the
// environment except where a function says so, and nothing allocates but
// the start of the owner (the system's spawn may), which happens once, when
// no owner runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace solvic::share {

// A connected end or a listening end: a file descriptor on POSIX systems, a
// HANDLE on Windows.
using ChannelHandle = std::intptr_t;
inline constexpr ChannelHandle kNoChannel = -1;

// Waits without an end (for the first byte of a message from a client that
// holds its connection open between calls).
inline constexpr std::uint32_t kNoDeadline = 0xFFFFFFFFu;

// Room for the reasons the functions below give, NUL-terminated.
inline constexpr std::size_t kReasonCapacity = 256;

// Where the owner of one unit key listens: a socket path (and the lock file
// beside it) or a pipe name.
inline constexpr std::size_t kRendezvousCapacity = 240;
struct Rendezvous {
  char address[kRendezvousCapacity] = {};
  char lock[kRendezvousCapacity] = {};
};

// 64-bit FNV-1a of the key: the part of the address that names the unit.
constexpr std::uint64_t keyHash(const char* key, std::size_t length) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(key[i]);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

enum class ChannelResult {
  ok,
  timedOut,  // the deadline passed first
  closed,    // the other end closed (or, for a connect, nobody listens)
  refused,   // the other end is not of this user, or the place is not safe
  failed,    // any other error of the system
};

// The rendezvous of `key` for this user. With `create`, makes the user's
// directory of rendezvous (mode 0700) when it is missing; either way checks
// it (ours, a directory, not a symbolic link, 0700) and refuses it
// (`reason`) when it is not. Reads the runtime directory's variable.
ChannelResult rendezvousFor(const char* key, std::size_t keyLength, bool create,
                            Rendezvous& rendezvous, char* reason, std::size_t capacity) noexcept;

// Connects to the owner listening at `rendezvous` within `deadlineMs` and
// checks that it runs as this user (refused otherwise, and closed).
// `closed` when nobody listens there.
ChannelResult connectOwner(const Rendezvous& rendezvous, std::uint32_t deadlineMs,
                           ChannelHandle& connected, char* reason, std::size_t capacity) noexcept;

// The owner's listening end, with the lock that makes it the only owner.
struct Listener {
  ChannelHandle listening = kNoChannel;
  ChannelHandle lock = kNoChannel;
};

enum class ClaimResult { claimed, taken, failed };

// Takes the exclusive lock of `rendezvous` and listens there (a stale socket
// of a dead owner is replaced). `taken` when another owner holds the lock.
ClaimResult claimRendezvous(const Rendezvous& rendezvous, Listener& listener, char* reason,
                            std::size_t capacity) noexcept;

// Waits up to `waitMs` for a client and accepts it. `timedOut` when none
// came; `ok` with `accepted` set otherwise.
ChannelResult acceptClient(const Listener& listener, std::uint32_t waitMs,
                           ChannelHandle& accepted) noexcept;

// Whether the peer of `channel` runs as this user; its process id in `pid`.
bool peerIsThisUser(ChannelHandle channel, std::uint32_t& pid) noexcept;

// Stops listening, removes the address and releases the lock.
void closeListener(Listener& listener) noexcept;

// Sends all `length` bytes within `deadlineMs`.
ChannelResult sendAll(ChannelHandle channel, const std::uint8_t* bytes, std::size_t length,
                      std::uint32_t deadlineMs) noexcept;

// Receives exactly `length` bytes within `deadlineMs`.
ChannelResult receiveExact(ChannelHandle channel, std::uint8_t* bytes, std::size_t length,
                           std::uint32_t deadlineMs) noexcept;

// Receives what has arrived without waiting, up to `capacity` bytes; `got`
// 0 with `ok` when nothing is there.
ChannelResult receiveAvailable(ChannelHandle channel, std::uint8_t* bytes, std::size_t capacity,
                               std::size_t& got) noexcept;

// Makes any thread blocked on `channel` return (closed) without closing the
// handle, which its owner still closes.
void shutDownChannel(ChannelHandle channel) noexcept;

void closeChannel(ChannelHandle channel) noexcept;

// The owner program that belongs to this library: beside the library file
// itself (never looked for on the PATH), or the test override
// SOLVIC_OWNER_PROGRAM (read through the guarded environment). False when
// the library's file cannot be told.
bool ownerProgramPath(char* path, std::size_t capacity) noexcept;

// Starts `program` detached from the caller (its own session, the standard
// streams on the null device, no handle of the caller inherited), with the
// caller's environment and `bridgeLibrary` (null: the default search) as its
// argument. Does not wait for it to listen.
bool spawnOwner(const char* program, const char* bridgeLibrary, char* reason,
                std::size_t capacity) noexcept;

std::uint32_t thisProcessId() noexcept;

}  // namespace solvic::share
