// The local channel on POSIX systems: a Unix-domain stream socket in a
// directory of the user's own (mode 0700), the peer's credentials checked on
// both ends, an flock beside the socket that makes one owner the only one.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/guarded_environment.h"
#include "share/local_channel.h"

// Sets up and guards Unix-domain sockets on which an owner and its clients meet, and moves bytes
// over them. rendezvousFor turns a key into a socket path and a lock path inside a checked
// directory; an owner hands these to claimRendezvous and then loops on acceptClient, while a
// client hands them to connectOwner. Both ends then use the same send and receive functions. The
// sockets are non-blocking, so waiting for a peer happens in waitFor against a Deadline. What
// processes share is on disk: the directory, the socket and the locked file. ownerProgramPath and
// spawnOwner find and start the owner.
extern char** environ;

namespace solvic::share {
namespace {

// Monotonic, so that setting the system's clock neither stretches nor cuts a deadline. 12 s and
// 345678901 ns give 12345 ms.
std::uint64_t nowMs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// What is left of a deadline for poll(): -1 for none, 0 once it passed.
class Deadline {
 public:
  // Keeps an absolute end, so that a loop of many partial transfers spends one budget instead of
  // starting a new one each round. With kNoDeadline the computed end is never read.
  explicit Deadline(std::uint32_t ms) noexcept : endless_(ms == kNoDeadline), end_(nowMs() + ms) {}
  int left() const noexcept {
    if (endless_) return -1;
    const std::uint64_t now = nowMs();
    // The comparison comes first because the subtraction is unsigned and would wrap once the end
    // has passed. With the end at 5000, a clock of 4700 leaves 300 and a clock of 5001 leaves 0,
    // with which poll() only looks and does not wait.
    return now >= end_ ? 0 : static_cast<int>(end_ - now);
  }

 private:
  bool endless_;
  std::uint64_t end_;
};

// Writes "what path: error text", or leaves out the last part when `error` is 0. The error is
// passed in because a close() before the call may have changed errno.
void say(char* reason, std::size_t capacity, const char* what, const char* path,
         int error) noexcept {
  if (reason == nullptr || capacity == 0) return;
  std::snprintf(reason, capacity, "%s %s%s%s", what, path, error ? ": " : "",
                error ? std::strerror(error) : "");
}

int fd(ChannelHandle channel) noexcept { return static_cast<int>(channel); }

// Waits until `events` are ready on `channel`; the poll's result.
ChannelResult waitFor(int descriptor, short events, const Deadline& deadline) noexcept {
  // A signal only restarts the wait; left() is asked again each round, so interruptions do not
  // extend the deadline.
  for (;;) {
    pollfd p{descriptor, events, 0};
    const int ready = poll(&p, 1, deadline.left());
    // poll() also reports a hang-up or an error here, so `ok` means that the next call will not
    // block, not that it will succeed. The recv() or send() that follows finds out which it is.
    if (ready > 0) return ChannelResult::ok;
    if (ready == 0) return ChannelResult::timedOut;
    if (errno != EINTR) return ChannelResult::failed;
  }
}

// False when the path and its NUL do not fit sun_path, which is much smaller than a Rendezvous
// buffer: 108 bytes on Linux, so at most 107 characters.
bool fillAddress(const char* path, sockaddr_un& address) noexcept {
  address = {};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, length + 1);
  return true;
}

// The user's directory of rendezvous, made when asked and always checked.
ChannelResult userDirectory(bool create, char* dir, std::size_t capacity, char* reason,
                            std::size_t reasonCapacity) noexcept {
  const char* runtime = link::guardedEnvironment("XDG_RUNTIME_DIR");
  int written = 0;
  // A relative value is passed over, since the directory would then depend on where each program
  // was started. The fallback carries the user's id so that programs of one user still agree on
  // the place.
  if (runtime != nullptr && runtime[0] == '/') {
    written = std::snprintf(dir, capacity, "%s/solvic", runtime);
  } else {
    written = std::snprintf(dir, capacity, "/tmp/solvic-%u", static_cast<unsigned>(geteuid()));
  }
  // snprintf returns the length it needed, so a result at or above the capacity means that the
  // path was cut.
  if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
    say(reason, reasonCapacity, "The runtime directory's path is too long:", dir, 0);
    return ChannelResult::refused;
  }
  // A directory that already exists is no error here, because the checks below judge it whoever
  // made it.
  if (create && mkdir(dir, 0700) != 0 && errno != EEXIST) {
    say(reason, reasonCapacity, "Cannot create the directory", dir, errno);
    return ChannelResult::failed;
  }
  struct stat status {};
  // lstat, not stat, so that a symbolic link is seen as a link and refused below. A missing
  // directory counts as `closed`: without it no owner can be listening.
  if (lstat(dir, &status) != 0) {
    say(reason, reasonCapacity, "Cannot look at the directory", dir, errno);
    return errno == ENOENT ? ChannelResult::closed : ChannelResult::failed;
  }
  // Another user's directory, a link or a mode that lets others in would
  // let them sit between this program and the unit.
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 0777) != 0700) {
    say(reason, reasonCapacity,
        "Refusing the directory (it must be a directory of this user, not a link, mode 0700):", dir,
        0);
    return ChannelResult::refused;
  }
  return ChannelResult::ok;
}

// The kernel recorded these credentials when the connection was set up, so the peer cannot choose
// them. `uid` and `pid` stay untouched on failure.
bool peerUser(int descriptor, uid_t& uid, pid_t& pid) noexcept {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  uid = credentials.uid;
  pid = credentials.pid;
  return true;
}

}  // namespace

ChannelResult rendezvousFor(const char* key, std::size_t keyLength, bool create,
                            Rendezvous& rendezvous, char* reason, std::size_t capacity) noexcept {
  char dir[kRendezvousCapacity] = {};
  const ChannelResult made = userDirectory(create, dir, sizeof dir, reason, capacity);
  if (made != ChannelResult::ok) return made;
  // Hashing gives a name of fixed length, 16 hex digits, and keeps slashes or other odd characters
  // of the key out of the path.
  const auto hash = static_cast<unsigned long long>(keyHash(key, keyLength));
  const int a = std::snprintf(rendezvous.address, sizeof rendezvous.address, "%s/unit-%016llx.sock",
                              dir, hash);
  const int l = std::snprintf(rendezvous.lock, sizeof rendezvous.lock, "%s/unit-%016llx.sock.lock",
                              dir, hash);
  // Filled only to test the limit of sun_path. The lock's name is five characters longer than the
  // socket's, so its check covers both buffers. The socket's name adds 27 characters to the
  // directory, which leaves 80 for the directory where sun_path holds 108 bytes.
  sockaddr_un address{};
  if (a < 0 || l < 0 || static_cast<std::size_t>(l) >= sizeof rendezvous.lock ||
      !fillAddress(rendezvous.address, address)) {
    say(reason, capacity, "The socket's path is too long:", dir, 0);
    return ChannelResult::refused;
  }
  return ChannelResult::ok;
}

ChannelResult connectOwner(const Rendezvous& rendezvous, std::uint32_t deadlineMs,
                           ChannelHandle& connected, char* reason, std::size_t capacity) noexcept {
  // Cleared first, so that every failure below leaves the caller without a handle to close.
  connected = kNoChannel;
  sockaddr_un address{};
  if (!fillAddress(rendezvous.address, address)) return ChannelResult::refused;
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    say(reason, capacity, "Cannot make a socket for", rendezvous.address, errno);
    return ChannelResult::failed;
  }
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    if (error == EAGAIN || error == EINPROGRESS) {
      // The owner's queue of connections is full: wait for room.
      if (waitFor(s, POLLOUT, Deadline(deadlineMs)) != ChannelResult::ok) {
        close(s);
        return ChannelResult::timedOut;
      }
      int pending = 0;
      socklen_t size = sizeof pending;
      getsockopt(s, SOL_SOCKET, SO_ERROR, &pending, &size);
      if (pending != 0) {
        close(s);
        return ChannelResult::closed;
      }
    } else {
      close(s);
      say(reason, capacity, "No owner listens at", rendezvous.address, error);
      // ENOENT means no socket file, ECONNREFUSED a file with nobody listening behind it; both
      // tell the caller that there is no owner.
      return error == ENOENT || error == ECONNREFUSED ? ChannelResult::closed
                                                      : ChannelResult::failed;
    }
  }
  uid_t uid = 0;
  pid_t pid = 0;
  // Checked before the handle is given out, so that no byte is sent to a program of another user.
  if (!peerUser(s, uid, pid) || uid != geteuid()) {
    close(s);
    say(reason, capacity, "The owner at", rendezvous.address, 0);
    if (reason != nullptr && capacity > 0) {
      // strncat adds a NUL beyond its count, hence the 1 taken off: with room for 256 and 40
      // characters written, at most 215 are added.
      std::strncat(reason, " runs as another user; refused", capacity - std::strlen(reason) - 1);
    }
    return ChannelResult::refused;
  }
  connected = s;
  return ChannelResult::ok;
}

ClaimResult claimRendezvous(const Rendezvous& rendezvous, Listener& listener, char* reason,
                            std::size_t capacity) noexcept {
  listener = Listener{};
  // Nothing here deletes the lock file. If it were removed and made anew, two owners could each
  // lock a different file of the same name.
  const int lock = open(rendezvous.lock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    say(reason, capacity, "Cannot open the lock", rendezvous.lock, errno);
    return ClaimResult::failed;
  }
  // Does not wait for the lock, so a second owner learns at once that the place is taken. The
  // kernel drops the lock when its holder dies, so a crash leaves nothing to clean up.
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(lock);
    if (error == EWOULDBLOCK) return ClaimResult::taken;
    say(reason, capacity, "Cannot lock", rendezvous.lock, error);
    return ClaimResult::failed;
  }
  // Holding the lock, any socket left there is a dead owner's.
  unlink(rendezvous.address);
  sockaddr_un address{};
  // The result is not looked at: this relies on a rendezvous from rendezvousFor, which has already
  // tested that the path fits.
  fillAddress(rendezvous.address, address);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 128) != 0) {
    say(reason, capacity, "Cannot listen at", rendezvous.address, errno);
    if (s >= 0) close(s);
    close(lock);
    return ClaimResult::failed;
  }
  listener.listening = s;
  // The lock's descriptor must stay open as long as the owner listens, since closing it gives up
  // the claim.
  listener.lock = lock;
  return ClaimResult::claimed;
}

ChannelResult acceptClient(const Listener& listener, std::uint32_t waitMs,
                           ChannelHandle& accepted) noexcept {
  accepted = kNoChannel;
  const ChannelResult ready = waitFor(fd(listener.listening), POLLIN, Deadline(waitMs));
  if (ready != ChannelResult::ok) return ready;
  const int s = accept4(fd(listener.listening), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // The client may have gone between the poll and the accept. The listening socket then answers
  // EAGAIN instead of blocking, reported as if no client had come.
  if (s < 0)
    return errno == EAGAIN || errno == EINTR ? ChannelResult::timedOut : ChannelResult::failed;
  accepted = s;
  return ChannelResult::ok;
}

// `pid` is set even when the answer is false because of another user, so a caller can name the
// process; it is left alone when the credentials cannot be read.
bool peerIsThisUser(ChannelHandle channel, std::uint32_t& pid) noexcept {
  uid_t uid = 0;
  pid_t peer = 0;
  if (!peerUser(fd(channel), uid, peer)) return false;
  pid = static_cast<std::uint32_t>(peer);
  return uid == geteuid();
}

void closeListener(Listener& listener) noexcept {
  // The lock goes last, so that no new owner can claim the place while this one still listens.
  if (listener.listening != kNoChannel) close(fd(listener.listening));
  if (listener.lock != kNoChannel) close(fd(listener.lock));
  listener = Listener{};
}

ChannelResult sendAll(ChannelHandle channel, const std::uint8_t* bytes, std::size_t length,
                      std::uint32_t deadlineMs) noexcept {
  const Deadline deadline(deadlineMs);
  while (length > 0) {
    // Tries first and polls only when the buffer is full, so bytes that fit at once go out even
    // with a deadline of 0. MSG_NOSIGNAL turns a vanished peer into EPIPE, where SIGPIPE could end
    // the whole program.
    const ssize_t sent = send(fd(channel), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      // A send may take only part: of 10000 bytes, 4096 sent leaves 5904 for the next round.
      bytes += sent;
      length -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const ChannelResult ready = waitFor(fd(channel), POLLOUT, deadline);
      if (ready != ChannelResult::ok) return ready;
      continue;
    }
    return errno == EPIPE || errno == ECONNRESET ? ChannelResult::closed : ChannelResult::failed;
  }
  return ChannelResult::ok;
}

ChannelResult receiveExact(ChannelHandle channel, std::uint8_t* bytes, std::size_t length,
                           std::uint32_t deadlineMs) noexcept {
  const Deadline deadline(deadlineMs);
  while (length > 0) {
    const ssize_t got = recv(fd(channel), bytes, length, MSG_DONTWAIT);
    if (got > 0) {
      bytes += got;
      length -= static_cast<std::size_t>(got);
      continue;
    }
    // The peer ended its side, perhaps in the middle of a message. The count of bytes already
    // stored is not reported, so the buffer is of no use after any result but `ok`.
    if (got == 0) return ChannelResult::closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const ChannelResult ready = waitFor(fd(channel), POLLIN, deadline);
      if (ready != ChannelResult::ok) return ready;
      continue;
    }
    return errno == ECONNRESET ? ChannelResult::closed : ChannelResult::failed;
  }
  return ChannelResult::ok;
}

ChannelResult receiveAvailable(ChannelHandle channel, std::uint8_t* bytes, std::size_t capacity,
                               std::size_t& got) noexcept {
  got = 0;
  for (;;) {
    const ssize_t n = recv(fd(channel), bytes, capacity, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return ChannelResult::ok;
    }
    if (n == 0) return ChannelResult::closed;
    if (errno == EINTR) continue;
    // Nothing there yet is a normal answer: `ok` with `got` still 0, as distinct from `closed`
    // above.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ChannelResult::ok;
    return ChannelResult::failed;
  }
}

// A thread waiting in poll() wakes, and its next recv() returns 0 or its send() fails with EPIPE,
// both reported as `closed`. The descriptor's number stays taken, so that thread cannot land on an
// unrelated file that reused it.
void shutDownChannel(ChannelHandle channel) noexcept { shutdown(fd(channel), SHUT_RDWR); }

void closeChannel(ChannelHandle channel) noexcept {
  if (channel != kNoChannel) close(fd(channel));
}

bool ownerProgramPath(char* path, std::size_t capacity) noexcept {
  // Set and empty: start none (the tests of a bridge library that look at
  // it from inside their own process).
  const char* chosen = link::guardedEnvironment("SOLVIC_OWNER_PROGRAM");
  if (chosen != nullptr && chosen[0] == '\0') return false;
  if (chosen != nullptr) {
    const int n = std::snprintf(path, capacity, "%s", chosen);
    // The override is used as given, without the checks for a regular, executable file made below.
    return n > 0 && static_cast<std::size_t>(n) < capacity;
  }
  // The file this code was loaded from: the shared library, or the program
  // that linked the static one.
  Dl_info info{};
  link_map* map = nullptr;
  // The function's own address tells the loader which loaded object to look up.
  if (dladdr1(reinterpret_cast<void*>(&ownerProgramPath), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return false;
  }
  // The main program's entry has no name (the loader would offer its
  // argv[0], which its invoker chose): the kernel's link to it instead.
  char file[PATH_MAX];
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    // readlink writes no NUL, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", file, sizeof file - 1);
    if (n <= 0) return false;
    file[n] = '\0';
  } else if (realpath(map->l_name, file) == nullptr) {
    return false;
  }
  // Cuts off the file's name: /usr/lib/libx.so becomes /usr/lib, and the owner is looked for at
  // /usr/lib/solvic/solvic-owner.
  char* slash = std::strrchr(file, '/');
  if (slash == nullptr) return false;
  *slash = '\0';
  const int n = std::snprintf(path, capacity, "%s/solvic/solvic-owner", file);
  if (n <= 0 || static_cast<std::size_t>(n) >= capacity) return false;
  struct stat status {};
  return stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, X_OK) == 0;
}

bool spawnOwner(const char* program, const char* bridgeLibrary, char* reason,
                std::size_t capacity) noexcept {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // The owner outlives the program that started it: its own session, the
  // standard streams on the null device (a pipe of the caller's kept open
  // would keep the caller's reader waiting), the signals at their defaults.
  for (int stream = 0; stream < 3; ++stream) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                     stream == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The system does not let the handling of these two signals be changed, so they are left out of
  // the set.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  // A signal mask survives the start of a new program; without this, signals blocked in the
  // calling thread would stay blocked in the owner.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char detach[] = "--detach";
  char bridgeOption[] = "--bridge";
  char* arguments[] = {const_cast<char*>(program), detach, bridgeOption,
                       const_cast<char*>(bridgeLibrary), nullptr};
  // Ends the list early: program, --detach and no bridge option, instead of an option without its
  // value.
  if (bridgeLibrary == nullptr) arguments[2] = nullptr;
  pid_t child = 0;
  // Takes `program` as a path and does not search the PATH. It returns the error itself instead of
  // setting errno.
  const int error = posix_spawn(&child, program, &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    say(reason, capacity, "Cannot start the unit's owner", program, error);
    return false;
  }
  // The owner forks at once and its first process ends: reaped here, so
  // that no child of the caller is left behind.
  int status = 0;
  // The exit status is not examined, so true means that the program was started, not that an owner
  // is listening.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

std::uint32_t thisProcessId() noexcept { return static_cast<std::uint32_t>(getpid()); }

}  // namespace solvic::share
