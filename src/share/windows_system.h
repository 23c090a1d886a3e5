// The Windows calls that the parts of the channel to a shared unit's owner
// share: who this user is, an access list for this user alone, UTF-8 and
// UTF-16, the system's words for an error, handles and deadlines. Nothing
// here allocates.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "share/local_channel.h"

namespace solvic::share::windows {

// Both buffers of a pipe instance: several of the largest messages.
inline constexpr DWORD kPipeBufferBytes = 4 * 1024;
// The system's limit for a pipe's name.
inline constexpr std::size_t kPipeNameUnits = 256;

inline HANDLE handleOf(ChannelHandle channel) noexcept { return reinterpret_cast<HANDLE>(channel); }
inline ChannelHandle channelOf(HANDLE handle) noexcept {
  return reinterpret_cast<ChannelHandle>(handle);
}

// What is left of `deadlineMs` since the tick count `start`.
inline std::uint32_t remainingMs(ULONGLONG start, std::uint32_t deadlineMs) noexcept {
  if (deadlineMs == kNoDeadline) return kNoDeadline;
  const ULONGLONG elapsed = GetTickCount64() - start;
  return elapsed >= deadlineMs ? 0 : static_cast<std::uint32_t>(deadlineMs - elapsed);
}

// A token's user: the record and the largest SID.
inline constexpr std::size_t kTokenUserBytes = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;
// An access list of one entry for one SID.
inline constexpr std::size_t kAclBytes =
    sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE;

// `text` into `reason` (`capacity` bytes), when there is room.
void say(char* reason, std::size_t capacity, const char* text) noexcept;
// "what (error N: the system's message)".
void sayError(char* reason, std::size_t capacity, const char* what, DWORD error) noexcept;

// The user of a process's token.
struct ProcessUser {
  alignas(8) unsigned char buffer[kTokenUserBytes];
  PSID sid() noexcept { return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid; }
};
bool userOfProcess(HANDLE process, ProcessUser& user) noexcept;

// Whether process `pid` runs as the user this one runs as. A process we may
// not even ask (another user's, a protected one) does not.
bool runsAsThisUser(DWORD pid) noexcept;

// The SID in its text form ("S-1-5-21-..."), formatted here rather than by
// the system, which would allocate it.
bool sidText(PSID sid, char* text, std::size_t capacity) noexcept;

// A security descriptor whose access list grants `rights` to this user
// alone: anyone else, whatever their groups, is denied.
struct UserOnlyAccess {
  ProcessUser user;
  alignas(8) unsigned char acl[kAclBytes];
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes;
};
bool makeUserOnlyAccess(UserOnlyAccess& access, DWORD rights) noexcept;

// UTF-8 (or ASCII) to UTF-16 and back, NUL-terminated; false for what is
// not valid or does not fit.
bool wide(const char* text, wchar_t* out, std::size_t capacity) noexcept;
bool utf8(const wchar_t* text, char* out, std::size_t capacity) noexcept;

}  // namespace solvic::share::windows
