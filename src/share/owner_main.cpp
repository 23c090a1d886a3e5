// solvic-owner: the program that owns one unit for the programs of this user
// that share it. The library starts it when it finds none listening; it
// loads the bridge library it is given (or the default one), takes the
// unit's rendezvous, and serves its clients (one thread each, at most
// kMaxClients) through the multiplexer until it has had none for a while.
//
//   solvic-owner [--detach] [--bridge PATH]
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "link/guarded_environment.h"
#include "platform/vendor_platform.h"
#include "share/local_channel.h"
#include "share/owner_arguments.h"
#include "share/unit_owner.h"

namespace {

using namespace solvic::share;

// A client that starts a message finishes it within this time, or is closed:
// nobody else waits for it, but its thread and its place are freed.
constexpr std::uint32_t kMessageDeadlineMs = 2000;
// A reply that a client does not take within this time closes it: the one
// lock of the owner is held while it is sent.
constexpr std::uint32_t kReplyDeadlineMs = 500;
constexpr std::uint32_t kDefaultIdleMs = 10000;
constexpr std::uint32_t kMaxIdleMs = 24u * 3600u * 1000u;
constexpr std::uint32_t kTickMs = 50;

std::uint32_t idleMs() noexcept {
  const char* given = solvic::link::guardedEnvironment("SOLVIC_OWNER_IDLE_MS");
  if (given == nullptr || *given == '\0') return kDefaultIdleMs;
  std::uint64_t value = 0;
  for (const char* c = given; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || value > kMaxIdleMs) return kDefaultIdleMs;
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  return value == 0 || value > kMaxIdleMs ? kDefaultIdleMs : static_cast<std::uint32_t>(value);
}

class Server final : public OwnerConnections {
 public:
  Server(const solvic::link::Platform& platform, std::uint32_t pid)
      : owner_(platform.bridge, platform.clock, *this, pid, "solvic-owner") {}

  void send(ClientId client, const std::uint8_t* bytes, std::size_t length) noexcept override {
    if (sendAll(channels_[client], bytes, length, kReplyDeadlineMs) != ChannelResult::ok) {
      shutDownChannel(channels_[client]);
    }
  }
  // Called from the client's own thread (its message was refused): the
  // thread ends the connection once the owner's lock is let go.
  void close(ClientId client) noexcept override { closing_[client] = true; }

  // Takes a new connection (its peer checked already) or refuses it.
  void admit(ChannelHandle channel) {
    std::unique_lock<std::mutex> lock(mutex_);
    ClientId id = 0;
    if (!owner_.connect(id)) {
      lock.unlock();
      const std::uint8_t full[] = {2,
                                   0,
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(MessageType::error),
                                   static_cast<std::uint8_t>(ErrorCode::tooManyClients)};
      sendAll(channel, full, sizeof full, kReplyDeadlineMs);
      closeChannel(channel);
      return;
    }
    channels_[id] = channel;
    closing_[id] = false;
    ++threads_;
    std::thread([this, id] { serveClient(id); }).detach();
  }

  void tick() {
    const std::lock_guard<std::mutex> lock(mutex_);
    owner_.tick();
    cv_.notify_all();
  }
  // No client, and no client's thread still ending.
  bool idle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return owner_.clients() == 0 && threads_ == 0;
  }

 private:
  void serveClient(ClientId id) {
    const ChannelHandle channel = channels_[id];
    std::uint8_t message[kMaxEncoded];
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return owner_.readyForInput(id) || closing_[id]; });
        if (closing_[id]) break;
      }
      // The first byte may take as long as the client likes (it holds its
      // connection between calls); the rest of the message may not.
      if (receiveExact(channel, message, 1, kNoDeadline) != ChannelResult::ok) break;
      std::uint8_t header[kLengthBytes];
      std::uint32_t length = 0;
      ChannelResult got = receiveExact(channel, message + 1, kLengthBytes - 1, kMessageDeadlineMs);
      if (got == ChannelResult::ok) {
        std::memcpy(header, message, kLengthBytes);
        if (checkLength(header, length) != ParseStatus::ok) {
          refuse(id, ErrorCode::malformed);
          break;
        }
        got = receiveExact(channel, message + kLengthBytes, length, kMessageDeadlineMs);
      }
      if (got == ChannelResult::timedOut) {
        refuse(id, ErrorCode::slow);
        break;
      }
      if (got != ChannelResult::ok) break;
      const std::lock_guard<std::mutex> lock(mutex_);
      owner_.receive(id, message, kLengthBytes + length);
      cv_.notify_all();
      if (closing_[id]) break;
    }
    // What the client sent after the refused message is read away (a
    // little of it): a socket closed with unread bytes resets the
    // connection, and the client would not read the ERROR before it.
    std::uint8_t sink[4096];
    for (int i = 0; i < 16; ++i) {
      std::size_t got = 0;
      if (receiveAvailable(channel, sink, sizeof sink, got) != ChannelResult::ok || got == 0) break;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    owner_.disconnect(id);
    closeChannel(channel);
    channels_[id] = kNoChannel;
    --threads_;
    cv_.notify_all();
  }

  void refuse(ClientId id, ErrorCode code) {
    const std::lock_guard<std::mutex> lock(mutex_);
    owner_.refuse(id, code);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  UnitOwner owner_;
  ChannelHandle channels_[kMaxClients] = {};
  bool closing_[kMaxClients] = {};
  std::size_t threads_ = 0;
};

int run(const char* bridgeLibrary) {
  namespace platforms = solvic::platform;
  static const solvic::link::Platform platform{platforms::vendorBridge(), platforms::systemClock(),
                                               platforms::standardOutput(),
                                               platforms::vendorLibrary()};
  char reason[768] = {};
  if (bridgeLibrary != nullptr &&
      !platform.library.choose(platform.library.context, bridgeLibrary, reason, sizeof reason)) {
    std::fprintf(stderr, "solvic-owner: %s\n", reason);
    return 1;
  }
  static char key[4096];
  static char path[4096];
  if (!platform.library.shareKey(platform.library.context, key, sizeof key, path, sizeof path)) {
    std::fprintf(stderr, "solvic-owner: the bridge library could not be loaded\n");
    return 1;
  }
  if (key[0] == '\0') return 0;  // a unit of one process: nothing to share
  Rendezvous rendezvous;
  if (rendezvousFor(key, std::strlen(key), true, rendezvous, reason, sizeof reason) !=
      ChannelResult::ok) {
    std::fprintf(stderr, "solvic-owner: %s\n", reason);
    return 1;
  }
  Listener listener;
  switch (claimRendezvous(rendezvous, listener, reason, sizeof reason)) {
    case ClaimResult::taken:
      return 0;  // another owner was quicker
    case ClaimResult::failed:
      std::fprintf(stderr, "solvic-owner: %s\n", reason);
      return 1;
    case ClaimResult::claimed:
      break;
  }

  static Server server(platform, thisProcessId());
  const std::uint32_t idleLimit = idleMs();
  std::uint32_t idleFor = 0;
  for (;;) {
    ChannelHandle accepted = kNoChannel;
    const ChannelResult result = acceptClient(listener, kTickMs, accepted);
    if (result == ChannelResult::ok) {
      std::uint32_t pid = 0;
      if (peerIsThisUser(accepted, pid)) {
        server.admit(accepted);
      } else {
        closeChannel(accepted);  // another user's program: not a word
      }
    }
    server.tick();
    if (!server.idle()) {
      idleFor = 0;
      continue;
    }
    if (result != ChannelResult::ok) idleFor += kTickMs;
    if (idleFor >= idleLimit) break;
  }
  // The address goes first, while the lock still holds: a client that comes
  // now finds nobody and starts the next owner. (A pipe is no file: it goes
  // with its last instance, which closeListener() closes before the lock.)
#if !defined(_WIN32)
  std::remove(rendezvous.address);
#endif
  closeListener(listener);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const solvic::share::OwnerArguments utf8(argc, argv);
  argc = utf8.count();
  argv = utf8.values();
  bool detach = false;
  const char* bridgeLibrary = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--detach") == 0) {
      detach = true;
    } else if (std::strcmp(argv[i], "--bridge") == 0 && i + 1 < argc) {
      bridgeLibrary = argv[++i];
    } else {
      std::fprintf(stderr, "usage: solvic-owner [--detach] [--bridge PATH]\n");
      return 2;
    }
  }
#if !defined(_WIN32)
  // Started by a library call that waits for this first process: it ends at
  // once, and the owner goes on in its child, which nobody needs to reap.
  if (detach) {
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) _exit(0);
  }
#else
  (void)detach;
#endif
  return run(bridgeLibrary);
}
