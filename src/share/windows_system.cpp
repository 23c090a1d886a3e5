/*
 * Finds out which user a process belongs to, compares two such users, builds an access descriptor
 * from one, and turns SIDs, error codes and paths into text. userOfProcess() is the base:
 * runsAsThisUser() compares two of its results, and makeUserOnlyAccess() writes its SID into an
 * access list. Results go into the caller's storage, and no state is kept between calls.
 */
#include "share/windows_system.h"

#include <cstdint>
#include <cstdio>

#include "link/utf16_path.h"

namespace solvic::share::windows {

void say(char* reason, std::size_t capacity, const char* text) noexcept {
  if (reason != nullptr && capacity > 0) std::snprintf(reason, capacity, "%s", text);
}

// "what (error N: the system's message)".
void sayError(char* reason, std::size_t capacity, const char* what, DWORD error) noexcept {
  if (reason == nullptr || capacity == 0) return;
  char message[160] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, message, sizeof message, nullptr);
  // System messages end in a full stop and a line break, which would stand oddly before the
  // closing bracket: error 5, "Access is denied." with its line break, becomes "(error 5: Access
  // is denied)". Without a message, length is 0 and the number stands alone.
  while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                        message[length - 1] == '.' || message[length - 1] == ' '))
    message[--length] = '\0';
  std::snprintf(reason, capacity, "%s (error %lu%s%s)", what, static_cast<unsigned long>(error),
                length > 0 ? ": " : "", message);
}

bool userOfProcess(HANDLE process, ProcessUser& user) noexcept {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  DWORD length = 0;
  // The SID that User.Sid points to lies in this same buffer, so a ProcessUser copied elsewhere
  // would still point into the first one.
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
  // The authority is six bytes, highest first: 0, 0, 0, 0, 0, 5 gives 5, hence "S-1-5".
  for (const BYTE byte : authority->Value) value = value << 8 | byte;
  const int revision = static_cast<const SID*>(sid)->Revision;
  // Authorities that fit 32 bits in decimal, larger ones in hexadecimal.
  int used = value <= 0xFFFFFFFFu ? std::snprintf(text, capacity, "S-%d-%llu", revision,
                                                  static_cast<unsigned long long>(value))
                                  : std::snprintf(text, capacity, "S-%d-0x%012llX", revision,
                                                  static_cast<unsigned long long>(value));
  const int parts = *GetSidSubAuthorityCount(sid);
  // snprintf returns the length it wanted, so used can pass capacity; testing it before each step
  // keeps capacity - used from wrapping round.
  for (int i = 0; i < parts && used >= 0 && static_cast<std::size_t>(used) < capacity; ++i) {
    const int more = std::snprintf(text + used, capacity - static_cast<std::size_t>(used), "-%lu",
                                   static_cast<unsigned long>(*GetSidSubAuthority(sid, i)));
    used = more < 0 ? more : used + more;
  }
  return used >= 0 && static_cast<std::size_t>(used) < capacity;
}

bool makeUserOnlyAccess(UserOnlyAccess& access, DWORD rights) noexcept {
  auto* acl = reinterpret_cast<ACL*>(access.acl);
  if (!userOfProcess(GetCurrentProcess(), access.user) ||
      !InitializeAcl(acl, sizeof access.acl, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, rights, access.user.sid()) ||
      !InitializeSecurityDescriptor(&access.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&access.descriptor, TRUE, acl, FALSE))
    return false;
  // attributes points to descriptor, and descriptor to acl, all inside access: it must stay where
  // it is while they are in use.
  access.attributes = {sizeof access.attributes, &access.descriptor, FALSE};
  return true;
}

bool wide(const char* text, wchar_t* out, std::size_t capacity) noexcept {
  return link::utf8PathToUtf16(text, out, capacity);
}

bool utf8(const wchar_t* text, char* out, std::size_t capacity) noexcept {
  if (capacity == 0 || capacity > 0x7FFFFFFF) return false;
  // A length of -1 converts the NUL too, so even an empty text gives 1, and 0 means failure.
  const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out,
                                          static_cast<int>(capacity), nullptr, nullptr);
  if (written <= 0) out[0] = '\0';
  return written > 0;
}

}  // namespace solvic::share::windows
