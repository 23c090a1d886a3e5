// The owner's end of the channel on Windows: the lock that makes one owner
// per pipe, and the pipe it listens on.
//
// One owner per pipe: the owner creates a named mutex of the pipe's name in
// the session's namespace before it listens, and holds it as long as it
// lives; a second owner finds it existing and leaves. The object ends with
// its last handle, so an owner that is killed frees the name at once. The
// pipe's first-instance flag (which refuses a pipe of that name made by
// anyone before us, an owner of this user in another session too, since
// pipes are named machine-wide) is set as well, but is not the lock: wine
// does not enforce it.
//
// Each client connects to an instance of the pipe of its own; the next
// instance is offered as soon as one is taken.
#include <windows.h>

#include <new>

#include "share/local_channel.h"
#include "share/windows_system.h"

namespace solvic::share {
namespace {

using windows::channelOf;
using windows::handleOf;
using windows::kPipeBufferBytes;
using windows::kPipeNameUnits;
using windows::makeUserOnlyAccess;
using windows::remainingMs;
using windows::say;
using windows::sayError;
using windows::UserOnlyAccess;
using windows::wide;

struct PipeListener {
  wchar_t name[kPipeNameUnits] = {};
  UserOnlyAccess access{};
  HANDLE instance = INVALID_HANDLE_VALUE;  // the one the next client connects to
  HANDLE connectEvent = nullptr;
  OVERLAPPED connecting{};
  bool pending = false;  // a connect of `instance` is under way
};

PipeListener* listenerOf(const Listener& listener) noexcept {
  return reinterpret_cast<PipeListener*>(listener.listening);
}

HANDLE createInstance(PipeListener& listener, bool first) noexcept {
  const DWORD openMode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipeMode =
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  return CreateNamedPipeW(listener.name, openMode, pipeMode, PIPE_UNLIMITED_INSTANCES,
                          kPipeBufferBytes, kPipeBufferBytes, 0, &listener.access.attributes);
}

// Starts waiting for a client on the listener's instance. False when the
// instance is broken; true with `connected` when a client is there already.
bool startConnect(PipeListener& listener, bool& connected) noexcept {
  connected = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ResetEvent(listener.connectEvent);
    listener.connecting = OVERLAPPED{};
    listener.connecting.hEvent = listener.connectEvent;
    if (ConnectNamedPipe(listener.instance, &listener.connecting)) {
      connected = true;
      return true;
    }
    switch (GetLastError()) {
      case ERROR_IO_PENDING:
        listener.pending = true;
        return true;
      case ERROR_PIPE_CONNECTED:
        connected = true;
        return true;
      case ERROR_NO_DATA:  // a client connected and left already
        DisconnectNamedPipe(listener.instance);
        continue;
      default:
        return false;
    }
  }
  return false;
}

void dropInstance(PipeListener& listener) noexcept {
  if (listener.instance == INVALID_HANDLE_VALUE) return;
  if (listener.pending) {
    CancelIoEx(listener.instance, &listener.connecting);
    DWORD ignored = 0;
    GetOverlappedResult(listener.instance, &listener.connecting, &ignored, TRUE);
    listener.pending = false;
  }
  CloseHandle(listener.instance);
  listener.instance = INVALID_HANDLE_VALUE;
}

// The next instance, made ready for the next client right away so that one
// who comes meanwhile waits for the pipe rather than finding it busy.
void prepareNextInstance(PipeListener& listener) noexcept {
  listener.instance = createInstance(listener, false);
  if (listener.instance == INVALID_HANDLE_VALUE) return;
  bool connected = false;
  if (!startConnect(listener, connected)) dropInstance(listener);
  // A client that connected at once is taken by the next accept.
  if (connected) SetEvent(listener.connectEvent);
}

}  // namespace

// The listener's state lives on the heap, made once by the owner when it
// claims the pipe: `Listener` holds a pointer to it.
ClaimResult claimRendezvous(const Rendezvous& rendezvous, Listener& listener, char* reason,
                            std::size_t capacity) noexcept {
  listener = Listener{};
  wchar_t lockName[kPipeNameUnits];
  auto* state = new (std::nothrow) PipeListener;
  if (state == nullptr) {
    say(reason, capacity, "no memory to listen");
    return ClaimResult::failed;
  }
  if (!wide(rendezvous.address, state->name, kPipeNameUnits) ||
      !wide(rendezvous.lock, lockName, kPipeNameUnits)) {
    delete state;
    say(reason, capacity, "the pipe's name is not valid");
    return ClaimResult::failed;
  }
  UserOnlyAccess lockAccess{};
  if (!makeUserOnlyAccess(lockAccess, MUTEX_ALL_ACCESS) ||
      !makeUserOnlyAccess(state->access, FILE_ALL_ACCESS)) {
    sayError(reason, capacity, "cannot make an access list for this user", GetLastError());
    delete state;
    return ClaimResult::failed;
  }
  const HANDLE lock = CreateMutexW(&lockAccess.attributes, FALSE, lockName);
  const DWORD lockError = GetLastError();
  if (lock != nullptr && lockError == ERROR_ALREADY_EXISTS) {
    CloseHandle(lock);
    delete state;
    return ClaimResult::taken;
  }
  if (lock == nullptr) {
    // The name exists as something we may not open: another user's object.
    sayError(reason, capacity, "cannot take the owner's lock", lockError);
    delete state;
    return lockError == ERROR_ACCESS_DENIED || lockError == ERROR_INVALID_HANDLE
               ? ClaimResult::taken
               : ClaimResult::failed;
  }
  state->connectEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state->instance =
      state->connectEvent != nullptr ? createInstance(*state, true) : INVALID_HANDLE_VALUE;
  bool connected = false;
  if (state->instance == INVALID_HANDLE_VALUE || !startConnect(*state, connected)) {
    // A pipe of this name that is not ours: someone else made it first.
    sayError(reason, capacity, "cannot listen on the owner's pipe", GetLastError());
    dropInstance(*state);
    if (state->connectEvent != nullptr) CloseHandle(state->connectEvent);
    delete state;
    CloseHandle(lock);
    return ClaimResult::failed;
  }
  if (connected) SetEvent(state->connectEvent);
  listener.listening = reinterpret_cast<ChannelHandle>(state);
  listener.lock = channelOf(lock);
  return ClaimResult::claimed;
}

ChannelResult acceptClient(const Listener& listener, std::uint32_t waitMs,
                           ChannelHandle& accepted) noexcept {
  accepted = kNoChannel;
  PipeListener* state = listenerOf(listener);
  if (state == nullptr) return ChannelResult::failed;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (state->instance == INVALID_HANDLE_VALUE) {
      prepareNextInstance(*state);
      if (state->instance == INVALID_HANDLE_VALUE) return ChannelResult::failed;
    }
    const std::uint32_t leftMs = remainingMs(start, waitMs);
    if (WaitForSingleObject(state->connectEvent, leftMs) != WAIT_OBJECT_0)
      return ChannelResult::timedOut;
    DWORD ignored = 0;
    const bool pending = state->pending;
    state->pending = false;
    if (pending && !GetOverlappedResult(state->instance, &state->connecting, &ignored, FALSE)) {
      // The client left before it was taken: offer the instance again.
      DisconnectNamedPipe(state->instance);
      bool connected = false;
      if (!startConnect(*state, connected)) dropInstance(*state);
      if (connected) SetEvent(state->connectEvent);
      if (remainingMs(start, waitMs) == 0) return ChannelResult::timedOut;
      continue;
    }
    accepted = channelOf(state->instance);
    state->instance = INVALID_HANDLE_VALUE;
    prepareNextInstance(*state);
    return ChannelResult::ok;
  }
}

void closeListener(Listener& listener) noexcept {
  if (PipeListener* state = listenerOf(listener)) {
    dropInstance(*state);
    if (state->connectEvent != nullptr) CloseHandle(state->connectEvent);
    delete state;
  }
  // The lock goes last, once nobody can connect here any more.
  if (listener.lock != kNoChannel) CloseHandle(handleOf(listener.lock));
  listener = Listener{};
}

}  // namespace solvic::share
