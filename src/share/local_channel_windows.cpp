// The local channel on Windows: a named pipe of the user's own.
//
// The owner of a unit listens on \\.\pipe\solvic-<user's SID>-<key hash>
// (owner_listener_windows.cpp). The pipe takes no clients from other
// machines, its access list grants this user alone, and each end checks the
// other: the process at the other end of the pipe must run as this user (its
// token's user, compared with ours). A client connects with
// identification-level impersonation only, so that whoever listens cannot
// act in its name.
//
// The transfers are overlapped, each waiting on an event of its own for at
// most its deadline and cancelling what it started when that passes.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "share/local_channel.h"
#include "share/windows_system.h"

namespace solvic::share {
namespace {

using windows::channelOf;
using windows::handleOf;
using windows::kPipeBufferBytes;
using windows::kPipeNameUnits;
using windows::ProcessUser;
using windows::remainingMs;
using windows::runsAsThisUser;
using windows::say;
using windows::sayError;
using windows::sidText;
using windows::userOfProcess;
using windows::wide;

// ---- channels that were shut down ----
// shutDownChannel() cancels what a thread waits for on a channel, but a
// thread that is about to start its wait would miss that. So the channel is
// also marked here, and every transfer looks for the mark after it started:
// either it sees the mark, or its transfer was started before the cancel.
constexpr std::size_t kShutDownSlots = 256;
std::atomic<ChannelHandle> shutDownMarks[kShutDownSlots];
std::atomic<int> shutDownMarked{0};

void markShutDown(ChannelHandle channel) noexcept {
  for (auto& slot : shutDownMarks) {
    ChannelHandle empty = 0;
    if (slot.compare_exchange_strong(empty, channel)) {
      shutDownMarked.fetch_add(1);
      return;
    }
  }
}

bool isShutDown(ChannelHandle channel) noexcept {
  if (shutDownMarked.load() == 0) return false;
  for (const auto& slot : shutDownMarks)
    if (slot.load() == channel) return true;
  return false;
}

void forgetShutDown(ChannelHandle channel) noexcept {
  if (shutDownMarked.load() == 0) return;
  for (auto& slot : shutDownMarks) {
    ChannelHandle marked = channel;
    if (slot.compare_exchange_strong(marked, 0)) shutDownMarked.fetch_sub(1);
  }
}

// ---- transfers ----
ChannelResult resultOfError(DWORD error) noexcept {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA:
    case ERROR_OPERATION_ABORTED:
      return ChannelResult::closed;
    default:
      return ChannelResult::failed;
  }
}

struct Event {
  HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

// One read or write of up to `length` bytes within `waitMs`; `done` what
// it moved.
ChannelResult transfer(ChannelHandle channel, bool receiving, std::uint8_t* bytes, DWORD length,
                       std::uint32_t waitMs, DWORD& done) noexcept {
  done = 0;
  if (isShutDown(channel)) return ChannelResult::closed;
  const HANDLE handle = handleOf(channel);
  Event event;
  if (event.handle == nullptr) return ChannelResult::failed;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.handle;
  const BOOL finished = receiving ? ReadFile(handle, bytes, length, nullptr, &overlapped)
                                  : WriteFile(handle, bytes, length, nullptr, &overlapped);
  if (!finished && GetLastError() != ERROR_IO_PENDING) return resultOfError(GetLastError());
  bool late = false;
  if (!finished) {
    if (isShutDown(channel)) {
      CancelIoEx(handle, &overlapped);
    } else if (WaitForSingleObject(event.handle, waitMs) != WAIT_OBJECT_0) {
      late = true;
      CancelIoEx(handle, &overlapped);
    }
  }
  // Waits for the cancel too: the buffer is the caller's again after this.
  if (!GetOverlappedResult(handle, &overlapped, &done, TRUE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_OPERATION_ABORTED && late && !isShutDown(channel))
      return ChannelResult::timedOut;
    return resultOfError(error);
  }
  // A pipe in byte mode moves at least one byte, or its other end is gone.
  return done == 0 ? ChannelResult::closed : ChannelResult::ok;
}

ChannelResult transferAll(ChannelHandle channel, bool receiving, std::uint8_t* bytes,
                          std::size_t length, std::uint32_t deadlineMs) noexcept {
  const ULONGLONG start = GetTickCount64();
  std::size_t moved = 0;
  while (moved < length) {
    const std::uint32_t waitMs = remainingMs(start, deadlineMs);
    if (waitMs == 0) return ChannelResult::timedOut;
    const std::size_t left = length - moved;
    DWORD done = 0;
    const ChannelResult result = transfer(
        channel, receiving, bytes + moved,
        left > kPipeBufferBytes ? kPipeBufferBytes : static_cast<DWORD>(left), waitMs, done);
    if (result != ChannelResult::ok) return result;
    moved += done;
  }
  return ChannelResult::ok;
}

}  // namespace

ChannelResult rendezvousFor(const char* key, std::size_t keyLength, bool create,
                            Rendezvous& rendezvous, char* reason, std::size_t capacity) noexcept {
  (void)create;  // a pipe needs no directory
  ProcessUser user;
  char sid[192];
  if (!userOfProcess(GetCurrentProcess(), user) || !sidText(user.sid(), sid, sizeof sid)) {
    sayError(reason, capacity, "cannot tell this program's user", GetLastError());
    return ChannelResult::failed;
  }
  const unsigned long long hash = keyHash(key, keyLength);
  const int address = std::snprintf(rendezvous.address, sizeof rendezvous.address,
                                    "\\\\.\\pipe\\solvic-%s-%016llx", sid, hash);
  const int lock =
      std::snprintf(rendezvous.lock, sizeof rendezvous.lock, "Local\\solvic-%s-%016llx", sid, hash);
  if (address < 0 || static_cast<std::size_t>(address) >= sizeof rendezvous.address || lock < 0 ||
      static_cast<std::size_t>(lock) >= sizeof rendezvous.lock) {
    say(reason, capacity, "the name of this user's pipe is too long");
    return ChannelResult::failed;
  }
  return ChannelResult::ok;
}

ChannelResult connectOwner(const Rendezvous& rendezvous, std::uint32_t deadlineMs,
                           ChannelHandle& connected, char* reason, std::size_t capacity) noexcept {
  connected = kNoChannel;
  wchar_t name[kPipeNameUnits];
  if (!wide(rendezvous.address, name, kPipeNameUnits)) {
    say(reason, capacity, "the pipe's name is not valid");
    return ChannelResult::failed;
  }
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const HANDLE handle = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      std::uint32_t pid = 0;
      if (!peerIsThisUser(channelOf(handle), pid)) {
        CloseHandle(handle);
        std::snprintf(reason, capacity, "the program (process %lu) at %s does not run as this user",
                      static_cast<unsigned long>(pid), rendezvous.address);
        return ChannelResult::refused;
      }
      connected = channelOf(handle);
      return ChannelResult::ok;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      std::snprintf(reason, capacity, "no owner listens at %s", rendezvous.address);
      return ChannelResult::closed;
    }
    if (error == ERROR_ACCESS_DENIED) {
      std::snprintf(reason, capacity, "the pipe %s is not open to this user", rendezvous.address);
      return ChannelResult::refused;
    }
    if (error != ERROR_PIPE_BUSY) {
      sayError(reason, capacity, "cannot connect to the unit's owner", error);
      return ChannelResult::failed;
    }
    // Every instance is taken: wait for the owner to offer the next one.
    const std::uint32_t waitMs = remainingMs(start, deadlineMs);
    if (waitMs == 0) {
      std::snprintf(reason, capacity, "the owner at %s took no client in time", rendezvous.address);
      return ChannelResult::timedOut;
    }
    WaitNamedPipeW(name, waitMs == kNoDeadline ? NMPWAIT_WAIT_FOREVER : waitMs);
  }
}

bool peerIsThisUser(ChannelHandle channel, std::uint32_t& pid) noexcept {
  pid = 0;
  const HANDLE handle = handleOf(channel);
  DWORD flags = 0;
  if (!GetNamedPipeInfo(handle, &flags, nullptr, nullptr, nullptr)) return false;
  ULONG peer = 0;
  const BOOL known = (flags & PIPE_SERVER_END) != 0 ? GetNamedPipeClientProcessId(handle, &peer)
                                                    : GetNamedPipeServerProcessId(handle, &peer);
  if (!known) return false;
  pid = peer;
  return runsAsThisUser(peer);
}

ChannelResult sendAll(ChannelHandle channel, const std::uint8_t* bytes, std::size_t length,
                      std::uint32_t deadlineMs) noexcept {
  // WriteFile takes a non-const buffer type only through the same pointer.
  return transferAll(channel, false, const_cast<std::uint8_t*>(bytes), length, deadlineMs);
}

ChannelResult receiveExact(ChannelHandle channel, std::uint8_t* bytes, std::size_t length,
                           std::uint32_t deadlineMs) noexcept {
  return transferAll(channel, true, bytes, length, deadlineMs);
}

ChannelResult receiveAvailable(ChannelHandle channel, std::uint8_t* bytes, std::size_t capacity,
                               std::size_t& got) noexcept {
  got = 0;
  if (isShutDown(channel)) return ChannelResult::closed;
  DWORD waiting = 0;
  if (!PeekNamedPipe(handleOf(channel), nullptr, 0, nullptr, &waiting, nullptr))
    return resultOfError(GetLastError());
  if (waiting == 0 || capacity == 0) return ChannelResult::ok;
  const DWORD wanted = waiting < capacity ? waiting : static_cast<DWORD>(capacity);
  DWORD done = 0;
  // What the pipe holds is read at once; the wait only bounds a surprise.
  const ChannelResult result = transfer(channel, true, bytes, wanted, 1000, done);
  got = done;
  return result;
}

void shutDownChannel(ChannelHandle channel) noexcept {
  if (channel == kNoChannel) return;
  markShutDown(channel);
  CancelIoEx(handleOf(channel), nullptr);
}

void closeChannel(ChannelHandle channel) noexcept {
  if (channel == kNoChannel) return;
  forgetShutDown(channel);
  CloseHandle(handleOf(channel));
}

}  // namespace solvic::share
