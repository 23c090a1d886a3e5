// The channel on a system where sharing is not built: no rendezvous, so the
// library uses the bridge directly, as the only program on the unit.
#include <cstdio>

#include "share/local_channel.h"

namespace solvic::share {
namespace {
// Answers the whole channel interface without any system call: operations that could fail do so at
// once, and those that return nothing have no system resource to release. Functions that take a
// `reason` fill it through say(), so the caller can tell its user why there is no sharing. No
// handle is ever made, and no state is kept between calls.
void say(char* reason, std::size_t capacity) noexcept {
  if (reason != nullptr && capacity > 0) {
    std::snprintf(reason, capacity, "sharing is not built on this platform");
  }
}
}  // namespace

ChannelResult rendezvousFor(const char*, std::size_t, bool, Rendezvous&, char* reason,
                            std::size_t capacity) noexcept {
  say(reason, capacity);
  return ChannelResult::failed;
}
ChannelResult connectOwner(const Rendezvous&, std::uint32_t, ChannelHandle& connected, char* reason,
                           std::size_t capacity) noexcept {
  // Cleared on failure too, so the caller never holds an unset handle.
  connected = kNoChannel;
  say(reason, capacity);
  return ChannelResult::failed;
}
ClaimResult claimRendezvous(const Rendezvous&, Listener&, char* reason,
                            std::size_t capacity) noexcept {
  say(reason, capacity);
  return ClaimResult::failed;
}
ChannelResult acceptClient(const Listener&, std::uint32_t, ChannelHandle& accepted) noexcept {
  accepted = kNoChannel;
  return ChannelResult::failed;
}
// Leaves `pid` as the caller set it.
bool peerIsThisUser(ChannelHandle, std::uint32_t&) noexcept { return false; }
// No handle was opened, so resetting the fields is all the closing needed.
void closeListener(Listener& listener) noexcept { listener = Listener{}; }
ChannelResult sendAll(ChannelHandle, const std::uint8_t*, std::size_t, std::uint32_t) noexcept {
  return ChannelResult::failed;
}
ChannelResult receiveExact(ChannelHandle, std::uint8_t*, std::size_t, std::uint32_t) noexcept {
  return ChannelResult::failed;
}
ChannelResult receiveAvailable(ChannelHandle, std::uint8_t*, std::size_t,
                               std::size_t& got) noexcept {
  // Set even though the call fails, so a caller that reads the count finds no bytes.
  got = 0;
  return ChannelResult::failed;
}
void shutDownChannel(ChannelHandle) noexcept {}
void closeChannel(ChannelHandle) noexcept {}
// Leaves `path` unwritten; it may be read only after true.
bool ownerProgramPath(char*, std::size_t) noexcept { return false; }
bool spawnOwner(const char*, const char*, char* reason, std::size_t capacity) noexcept {
  say(reason, capacity);
  return false;
}
std::uint32_t thisProcessId() noexcept { return 0; }

}  // namespace solvic::share
