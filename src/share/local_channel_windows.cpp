// The local channel on Windows: a named pipe of the user's own.
//
// The owner of a unit listens on \\.\pipe\solvic-<user's SID>-<key hash>.
// The pipe takes no clients from other machines, its access list grants
// this user alone, and each end checks the other: the process at the other
// end of the pipe must run as this user (its token's user, compared with
// ours). A client connects with identification-level impersonation only, so
// that whoever listens cannot act in its name.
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
// The transfers are overlapped, each waiting on an event of its own for at
// most its deadline and cancelling what it started when that passes.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "link/utf16_path.h"
#include "share/local_channel.h"
#include "share/windows_command_line.h"

namespace solvic::share {
namespace {

// Room for a path in UTF-16; longer ones are refused.
constexpr std::size_t kPathUnits = 1024;
// Both buffers of a pipe instance: several of the largest messages.
constexpr DWORD kPipeBufferBytes = 4 * 1024;
// A token's user: the record and the largest SID.
constexpr std::size_t kTokenUserBytes = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;
// An access list of one entry for one SID.
constexpr std::size_t kAclBytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE;
constexpr wchar_t kOwnerProgramName[] = L"solvic-owner.exe";
constexpr wchar_t kOwnerProgramVariable[] = L"SOLVIC_OWNER_PROGRAM";

HANDLE handleOf(ChannelHandle channel) noexcept { return reinterpret_cast<HANDLE>(channel); }
ChannelHandle channelOf(HANDLE handle) noexcept { return reinterpret_cast<ChannelHandle>(handle); }

void say(char* reason, std::size_t capacity, const char* text) noexcept {
  if (reason != nullptr && capacity > 0) std::snprintf(reason, capacity, "%s", text);
}

// "what (error N: the system's message)".
void sayError(char* reason, std::size_t capacity, const char* what, DWORD error) noexcept {
  if (reason == nullptr || capacity == 0) return;
  char message[160] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, message, sizeof message, nullptr);
  while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                        message[length - 1] == '.' || message[length - 1] == ' '))
    message[--length] = '\0';
  std::snprintf(reason, capacity, "%s (error %lu%s%s)", what, static_cast<unsigned long>(error),
                length > 0 ? ": " : "", message);
}

// The user of `process`'s token, in `buffer`.
struct ProcessUser {
  alignas(8) unsigned char buffer[kTokenUserBytes];
  PSID sid() noexcept { return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid; }
};

bool userOfProcess(HANDLE process, ProcessUser& user) noexcept {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  DWORD length = 0;
  const BOOL got = GetTokenInformation(token, TokenUser, user.buffer, sizeof user.buffer, &length);
  CloseHandle(token);
  return got && IsValidSid(user.sid());
}

// Whether process `pid` runs as the user this one runs as. A process we may
// not even ask (another user's, a protected one) does not.
bool runsAsThisUser(DWORD pid) noexcept {
  ProcessUser ours;
  ProcessUser theirs;
  if (!userOfProcess(GetCurrentProcess(), ours)) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  const bool got = userOfProcess(process, theirs);
  CloseHandle(process);
  return got && EqualSid(ours.sid(), theirs.sid());
}

// The SID in its text form ("S-1-5-21-..."), formatted here rather than by
// the system, which would allocate it.
bool sidText(PSID sid, char* text, std::size_t capacity) noexcept {
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
  std::uint64_t value = 0;
  for (const BYTE byte : authority->Value) value = value << 8 | byte;
  const int revision = static_cast<const SID*>(sid)->Revision;
  // Authorities that fit 32 bits in decimal, larger ones in hexadecimal.
  int used = value <= 0xFFFFFFFFu ? std::snprintf(text, capacity, "S-%d-%llu", revision,
                                                  static_cast<unsigned long long>(value))
                                  : std::snprintf(text, capacity, "S-%d-0x%012llX", revision,
                                                  static_cast<unsigned long long>(value));
  const int parts = *GetSidSubAuthorityCount(sid);
  for (int i = 0; i < parts && used >= 0 && static_cast<std::size_t>(used) < capacity; ++i) {
    const int more = std::snprintf(text + used, capacity - static_cast<std::size_t>(used), "-%lu",
                                   static_cast<unsigned long>(*GetSidSubAuthority(sid, i)));
    used = more < 0 ? more : used + more;
  }
  return used >= 0 && static_cast<std::size_t>(used) < capacity;
}

// A security descriptor whose access list grants `access` to this user
// alone: anyone else, whatever their groups, is denied.
struct UserOnlyAccess {
  ProcessUser user;
  alignas(8) unsigned char acl[kAclBytes];
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes;
};

bool makeUserOnlyAccess(UserOnlyAccess& access, DWORD rights) noexcept {
  auto* acl = reinterpret_cast<ACL*>(access.acl);
  if (!userOfProcess(GetCurrentProcess(), access.user) ||
      !InitializeAcl(acl, sizeof access.acl, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, rights, access.user.sid()) ||
      !InitializeSecurityDescriptor(&access.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&access.descriptor, TRUE, acl, FALSE))
    return false;
  access.attributes = {sizeof access.attributes, &access.descriptor, FALSE};
  return true;
}

// An ASCII or UTF-8 name as UTF-16.
bool wide(const char* text, wchar_t* out, std::size_t capacity) noexcept {
  return link::utf8PathToUtf16(text, out, capacity);
}

bool utf8(const wchar_t* text, char* out, std::size_t capacity) noexcept {
  if (capacity == 0 || capacity > 0x7FFFFFFF) return false;
  const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out,
                                          static_cast<int>(capacity), nullptr, nullptr);
  if (written <= 0) out[0] = '\0';
  return written > 0;
}

std::uint32_t remainingMs(ULONGLONG start, std::uint32_t deadlineMs) noexcept {
  if (deadlineMs == kNoDeadline) return kNoDeadline;
  const ULONGLONG elapsed = GetTickCount64() - start;
  return elapsed >= deadlineMs ? 0 : static_cast<std::uint32_t>(deadlineMs - elapsed);
}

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

// ---- the owner's listening end ----
constexpr std::size_t kPipeNameUnits = 256;  // the system's limit for a pipe's name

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

// A full path names its drive ("C:\\") or is a UNC or device path: anything
// else would be looked for relative to the current directory.
bool isFullWindowsPath(const wchar_t* path) noexcept {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const bool drive =
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && separator(path[2]);
  return drive || (separator(path[0]) && separator(path[1]));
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

// The path is read as UTF-16, from the environment's own wide form: the
// narrow one would be in the ANSI code page. (Windows has no programs that
// run with more rights than their invoker's, so the environment is always
// this user's own; see link/guarded_environment.h.)
bool ownerProgramPath(char* path, std::size_t capacity) noexcept {
  if (path == nullptr || capacity == 0) return false;
  path[0] = '\0';
  wchar_t program[kPathUnits];
  SetLastError(ERROR_SUCCESS);
  const DWORD given = GetEnvironmentVariableW(kOwnerProgramVariable, program, kPathUnits);
  if (given >= kPathUnits) return false;  // too long to be used whole
  if (given > 0) return utf8(program, path, capacity);
  // Set and empty: start none (the tests of a bridge library that look at
  // it from inside their own process).
  if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) return false;

  static const char anchor = 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&anchor), &module))
    return false;
  const DWORD length = GetModuleFileNameW(module, program, kPathUnits);
  if (length == 0 || length >= kPathUnits) return false;  // none, or cut short
  DWORD directory = length;
  while (directory > 0 && program[directory - 1] != L'\\' && program[directory - 1] != L'/')
    --directory;
  constexpr DWORD kNameUnits = sizeof kOwnerProgramName / sizeof kOwnerProgramName[0];
  if (directory == 0 || directory + kNameUnits > kPathUnits) return false;
  std::memcpy(program + directory, kOwnerProgramName, sizeof kOwnerProgramName);
  // Without the program there, the library uses the bridge itself.
  const DWORD attributes = GetFileAttributesW(program);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  return utf8(program, path, capacity);
}

// The owner is given `--bridge PATH` when the caller chose its bridge
// library. It gets no console and no handle of ours (none inherited, its
// standard streams none at all), and its own process group, so that a
// Ctrl+C meant for the caller's console does not reach it. It inherits the
// environment and the current directory, so that a bridge library that
// reads its settings from there (the virtual unit's state file, relative to
// the directory perhaps) sees the caller's.
bool spawnOwner(const char* program, const char* bridgeLibrary, char* reason,
                std::size_t capacity) noexcept {
  wchar_t programPath[kPathUnits];
  wchar_t bridgePath[kPathUnits];
  if (program == nullptr || !wide(program, programPath, kPathUnits) ||
      !isFullWindowsPath(programPath)) {
    std::snprintf(reason, capacity, "the owner program's path %s is not a full path in UTF-8",
                  program != nullptr ? program : "(none)");
    return false;
  }
  if (bridgeLibrary != nullptr && !wide(bridgeLibrary, bridgePath, kPathUnits)) {
    say(reason, capacity, "the bridge library's path is not valid UTF-8 or too long");
    return false;
  }
  // The program's name in quotes, the path quoted with its backslashes
  // doubled where a quote follows.
  wchar_t text[3 * kPathUnits + 8];
  CommandLine<wchar_t> line(text, sizeof text / sizeof text[0]);
  if (!line.addProgram(programPath) ||
      (bridgeLibrary != nullptr &&
       (!line.addArgument(L"--bridge") || !line.addArgument(bridgePath)))) {
    say(reason, capacity, "the owner program's command line cannot be made");
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and all three null
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(programPath, text, nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                      &started)) {
    char what[kPathUnits + 64];
    std::snprintf(what, sizeof what, "cannot start the owner program %s", program);
    sayError(reason, capacity, what, GetLastError());
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

std::uint32_t thisProcessId() noexcept { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace solvic::share
