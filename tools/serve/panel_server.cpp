#include "serve/panel_server.h"

// httplib.h has brought the sockets API: winsock on Windows, the POSIX
// headers elsewhere.
#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>

namespace solvic::cli::serve {
namespace {

using Clock = std::chrono::steady_clock;

// The few places where winsock and POSIX sockets differ. Sockets are used
// without blocking: on POSIX each call says so (MSG_DONTWAIT), on Windows the
// socket is put in that mode when it is admitted.
#if defined(_WIN32)
constexpr int kSendFlags = 0;
constexpr int kReceiveFlags = 0;
constexpr int kShutBoth = SD_BOTH;
int lastSocketError() { return WSAGetLastError(); }
bool interrupted(int error) { return error == WSAEINTR; }
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }
void closeSocket(socket_t sock) { ::closesocket(sock); }
int pollOne(pollfd& entry, int timeoutMs) { return ::WSAPoll(&entry, 1, timeoutMs); }
bool makeNonBlocking(socket_t sock) {
  u_long on = 1;
  return ::ioctlsocket(sock, FIONBIO, &on) == 0;
}
// A socket shut down by another thread is not sure to wake a WSAPoll on it,
// so waits look at the connection's closing flag this often: soon enough for
// Ctrl-C, seldom enough that a hundred waiting connections cost nothing.
constexpr std::chrono::milliseconds kWakeInterval{500};
#else
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
constexpr int kReceiveFlags = MSG_DONTWAIT;
constexpr int kShutBoth = SHUT_RDWR;
int lastSocketError() { return errno; }
bool interrupted(int error) { return error == EINTR; }
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
void closeSocket(socket_t sock) { ::close(sock); }
int pollOne(pollfd& entry, int timeoutMs) { return ::poll(&entry, 1, timeoutMs); }
bool makeNonBlocking(socket_t) { return true; }
// shutdown() from another thread wakes a poll() at once.
constexpr std::chrono::milliseconds kWakeInterval{1'000'000};
#endif

// What a connection is doing, for choosing one to close when the server is
// full: one that waits for a request or is still reading its head costs its
// client nothing to lose; one whose request is being answered is never cut.
enum class Phase { Idle, ReadingHead, Answering };

// Said to a connection that finds the server full, without waiting for it to
// read: the write goes to the socket's empty buffer or not at all.
constexpr std::string_view kRefusal =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "Content-Length: 79\r\n"
    "\r\n"
    "{\"error\":\"too many connections are open to the panel\",\"failure\":\"busy_server\"}\n";
static_assert(kRefusal.size() - kRefusal.find("\r\n\r\n") - 4 == 79);

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000));
}

// Waits until `sock` has `events` or the deadline passes; false on time-out,
// error, hang-up without the event, or once `closing` is set.
bool waitFor(socket_t sock, short events, Clock::time_point deadline,
             const std::atomic<bool>& closing) {
  for (;;) {
    if (closing) return false;
    const Clock::time_point wake = std::min(deadline, Clock::now() + kWakeInterval);
    pollfd entry{};
    entry.fd = sock;
    entry.events = events;
    const int ready = pollOne(entry, millisecondsUntil(wake));
    if (ready > 0) return (entry.revents & (events | POLLHUP)) != 0 && !(entry.revents & POLLNVAL);
    if (ready == 0) {
      if (Clock::now() >= deadline) return false;
      continue;
    }
    if (!interrupted(lastSocketError())) return false;
  }
}

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  } else {
    port = 0;
  }
  ip = text;
}

}  // namespace

struct PanelServer::Connection {
  socket_t fd = INVALID_SOCKET;
  std::string address;
  int port = 0;
  std::string localAddress;
  int localPort = 0;
  std::atomic<Phase> phase{Phase::Idle};
  std::atomic<std::int64_t> phaseSince{0};  // Clock ticks
  bool closeAfterAnswer = false;            // its own thread only
  std::atomic<bool> closing{false};         // set with the shutdown that ends it
  std::atomic<bool> trusted{false};         // a request of it carried the token
  // Admitted beyond the limits: one request, then closed unless trusted.
  // Set before its thread starts; read by that thread without the mutex.
  std::atomic<bool> onProbation{false};
  // Under the server's mutex:
  bool evicted = false;  // closed to make room; no longer counted
  bool done = false;     // its thread has closed the socket
  std::thread thread;

  void enter(Phase next) {
    phaseSince = Clock::now().time_since_epoch().count();
    phase = next;
  }
};

namespace {

thread_local bool* tCloseAfterAnswer = nullptr;
thread_local std::atomic<bool>* tTrusted = nullptr;
thread_local const std::atomic<bool>* tOnProbation = nullptr;

// httplib's view of one connection: reads through a small buffer (its
// parser takes the head a byte at a time) against the request's deadline,
// and watches the bytes it hands out for the end of the head.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t fd, const ConnectionLimits& limits, std::atomic<Phase>& phase,
                   const std::atomic<bool>& closing, std::function<void(Phase)> enter,
                   const std::string& remote, int remotePort, const std::string& local,
                   int localPort)
      : fd_(fd),
        limits_(limits),
        phase_(phase),
        closing_(closing),
        enter_(std::move(enter)),
        remote_(remote),
        remotePort_(remotePort),
        local_(local),
        localPort_(localPort) {}

  // Waits for the first byte of the next request; false when the connection
  // stayed idle too long or went away.
  bool waitForRequest() {
    if (start_ < end_) return true;  // a pipelined request is already here
    return waitFor(fd_, POLLIN, Clock::now() + limits_.idleTimeout, closing_);
  }

  void beginRequest() {
    deadline_ = Clock::now() + limits_.requestTimeout;
    headBytes_ = 0;
    tail_ = 0;
    headDone_ = false;
  }

  bool is_readable() const override {
    return start_ < end_ || waitFor(fd_, POLLIN, deadline_, closing_);
  }

  bool is_writable() const override {
    pollfd entry{};
    entry.fd = fd_;
    entry.events = POLLOUT;
    const int timeout = static_cast<int>(limits_.writeTimeout.count());
    return !closing_ && pollOne(entry, timeout) > 0 && (entry.revents & POLLOUT) &&
           !(entry.revents & (POLLERR | POLLHUP | POLLNVAL));
  }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_ && !fill()) return -1;
    std::size_t given = std::min(size, end_ - start_);
    if (!headDone_) given = watchHead(given);
    if (given == 0) return -1;
    std::memcpy(ptr, buffer_.data() + start_, given);
    start_ += given;
    return static_cast<ssize_t>(given);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (phase_ != Phase::Answering) enter_(Phase::Answering);
    const Clock::time_point deadline = Clock::now() + limits_.writeTimeout;
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = sendSome(ptr + sent, size - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      const int error = n < 0 ? lastSocketError() : 0;
      if (n < 0 && interrupted(error)) continue;
      if (n < 0 && wouldBlock(error) && waitFor(fd_, POLLOUT, deadline, closing_)) continue;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remote_;
    port = remotePort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_;
    port = localPort_;
  }
  socket_t socket() const override { return fd_; }

 private:
  // send() and recv() take an int length on Windows: a piece at a time.
  ssize_t sendSome(const char* data, std::size_t size) {
    const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    return ::send(fd_, data, piece, kSendFlags);
  }

  bool fill() {
    start_ = end_ = 0;
    for (;;) {
      if (!waitFor(fd_, POLLIN, deadline_, closing_)) return false;
      const ssize_t n =
          ::recv(fd_, buffer_.data(), static_cast<int>(buffer_.size()), kReceiveFlags);
      if (n > 0) {
        end_ = static_cast<std::size_t>(n);
        return true;
      }
      const int error = n < 0 ? lastSocketError() : 0;
      if (n < 0 && (interrupted(error) || wouldBlock(error))) continue;
      return false;  // closed by the client, or an error
    }
  }

  // How many of the next `count` buffered bytes may go to the parser: all
  // of them, unless the head grows past its limit before its blank line.
  std::size_t watchHead(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      tail_ = (tail_ << 8) | static_cast<unsigned char>(buffer_[start_ + i]);
      if (++headBytes_ > limits_.maxHeadBytes) return i;
      if ((tail_ & 0xFFFFFFFFu) == 0x0D0A0D0Au) {
        headDone_ = true;
        enter_(Phase::Answering);
        return count;
      }
    }
    return count;
  }

  socket_t fd_;
  const ConnectionLimits& limits_;
  std::atomic<Phase>& phase_;
  const std::atomic<bool>& closing_;
  std::function<void(Phase)> enter_;
  std::string remote_;
  int remotePort_;
  std::string local_;
  int localPort_;
  std::array<char, 4096> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  Clock::time_point deadline_ = Clock::now();
  std::size_t headBytes_ = 0;
  std::uint32_t tail_ = 0;
  bool headDone_ = false;
};

// One request from memory, its answer discarded.
class RecordedRequest final : public httplib::Stream {
 public:
  explicit RecordedRequest(std::string_view request) : request_(request) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t given = std::min(size, request_.size());
    std::memcpy(ptr, request_.data(), given);
    request_.remove_prefix(given);
    return static_cast<ssize_t>(given);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string_view request_;
};

// A server of its own whose one route answers in chunks and ends them, as an
// event stream does when the panel stops.
class ChunkedWarmUp final : public httplib::Server {
 public:
  ChunkedWarmUp() {
    Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        sink.write("-", 1);
        sink.done();
        return true;
      });
    });
  }
  // A server that does not listen takes itself for one that is stopping and
  // never asks a content provider for bytes: this one borrows the listening
  // socket's number for its one request, and uses it for nothing else.
  void answer(socket_t listening) {
    svr_sock_ = listening;
    RecordedRequest request("GET / HTTP/1.1\r\n\r\n");
    bool closed = false;
    process_request(request, true, closed, {});
    svr_sock_ = INVALID_SOCKET;
  }
};

}  // namespace

void closeConnectionAfterThisAnswer(httplib::Response& res) {
  if (!res.has_header("Connection")) res.set_header("Connection", "close");
  if (tCloseAfterAnswer != nullptr) *tCloseAfterAnswer = true;
}

void markConnectionTrusted() {
  if (tTrusted != nullptr) *tTrusted = true;
}

void closeIfOnProbationWithoutToken(httplib::Response& res) {
  if (tOnProbation != nullptr && *tOnProbation && tTrusted != nullptr && !*tTrusted)
    closeConnectionAfterThisAnswer(res);
}

// Runs each accepted socket's task at once, on the accepting thread: the
// task is this server's admission, which only starts the connection's own
// thread. Its shutdown (when listening ends) closes what is still open.
class PanelServer::Queue final : public httplib::TaskQueue {
 public:
  explicit Queue(PanelServer& server) : server_(server) {}
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override { server_.closeAll(); }

 private:
  PanelServer& server_;
};

PanelServer::PanelServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [this] { return new Queue(*this); };
  set_tcp_nodelay(true);
  set_keep_alive_max_count(limits_.maxRequestsPerConnection);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTimeout).count());
  set_read_timeout(limits_.requestTimeout);
  set_write_timeout(limits_.writeTimeout);
}

PanelServer::~PanelServer() { closeAll(); }

bool PanelServer::listenAfterBind() {
  ::listen(svr_sock_, SOMAXCONN);
  // httplib builds some tables (the request methods it knows, its Range
  // patterns) on first use. Using them once here, before any connection's
  // thread exists, keeps a race detector from taking their first use on two
  // threads at once for a race: it cannot see the guard of a static inside
  // an uninstrumented library.
  RecordedRequest request("GET /warm-up HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n");
  bool closed = false;
  process_request(request, true, closed, {});
  // The end of a chunked answer (an event stream's) has such a static too.
  ChunkedWarmUp().answer(svr_sock_);
  return listen_after_bind();
}

void PanelServer::stopListening() {
  if (svr_sock_ != INVALID_SOCKET) stop();
}

bool PanelServer::process_and_close_socket(socket_t sock) {
  reapFinished();
  auto connection = std::make_unique<Connection>();
  connection->fd = sock;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    addressOf(address, connection->address, connection->port);
  length = sizeof address;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    addressOf(address, connection->localAddress, connection->localPort);
  const int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  if (!makeNonBlocking(sock)) {
    closeSocket(sock);
    return false;
  }

  std::unique_lock lock(mutex_);
  std::size_t open = 0;
  for (const auto& other : connections_)
    open += !other->done && !other->evicted && !other->onProbation;
  const bool addressFull = perAddress_[connection->address] >= limits_.maxPerAddress;
  if (addressFull || open >= limits_.maxConnections) {
    if (onProbation_ < limits_.maxProbation) {
      connection->onProbation = true;
    } else if (Connection* victim =
                   evictionCandidate(addressFull ? connection->address : std::string())) {
      victim->evicted = true;
      if (victim->onProbation) {
        --onProbation_;
        connection->onProbation = true;  // takes its place
      } else {
        --perAddress_[victim->address];
      }
      victim->closing = true;
      ::shutdown(victim->fd, kShutBoth);  // its thread wakes, sees the end, and closes
    } else {
      lock.unlock();
      [[maybe_unused]] ssize_t ignored =
          ::send(sock, kRefusal.data(), static_cast<int>(kRefusal.size()), kSendFlags);
      ::shutdown(sock, kShutBoth);
      closeSocket(sock);
      return false;
    }
  }
  if (connection->onProbation) {
    ++onProbation_;
  } else {
    ++perAddress_[connection->address];
  }
  connection->enter(Phase::Idle);
  Connection& admitted = *connection;
  connections_.push_back(std::move(connection));
  try {
    admitted.thread = std::thread([this, &admitted] { serve(admitted); });
  } catch (const std::system_error&) {
    admitted.done = true;
    uncount(admitted);
    closeSocket(admitted.fd);
    return false;
  }
  return true;
}

// Under mutex_: `connection` no longer holds a place.
void PanelServer::uncount(const Connection& connection) {
  if (connection.evicted) return;
  if (connection.onProbation) {
    --onProbation_;
  } else {
    --perAddress_[connection.address];
  }
}

void PanelServer::serve(Connection& connection) {
  tCloseAfterAnswer = &connection.closeAfterAnswer;
  tTrusted = &connection.trusted;
  tOnProbation = &connection.onProbation;
  ConnectionStream stream(
      connection.fd, limits_, connection.phase, connection.closing,
      [&connection](Phase next) { connection.enter(next); }, connection.address, connection.port,
      connection.localAddress, connection.localPort);
  for (std::size_t left = limits_.maxRequestsPerConnection; left > 0; --left) {
    // Idle since its admission, then again from the end of each answer. Were
    // the first round to start it afresh, a connection whose thread happened
    // to start late would pass for younger than one admitted after it, and
    // the wrong one would make room for a newcomer.
    if (left != limits_.maxRequestsPerConnection) connection.enter(Phase::Idle);
    if (!stream.waitForRequest()) break;
    connection.enter(Phase::ReadingHead);
    stream.beginRequest();
    connection.closeAfterAnswer = false;
    bool closed = false;
    const bool answered = process_request(stream, left == 1, closed, {});
    if (!answered || closed || connection.closeAfterAnswer) break;
    if (connection.onProbation && !connection.trusted) break;  // its one request
  }
  tCloseAfterAnswer = nullptr;
  tTrusted = nullptr;
  tOnProbation = nullptr;
  std::lock_guard lock(mutex_);
  uncount(connection);
  ::shutdown(connection.fd, kShutBoth);
  closeSocket(connection.fd);
  connection.done = true;
  finished_.notify_all();
}

PanelServer::Connection* PanelServer::evictionCandidate(const std::string& address) const {
  // The oldest that is reading a head (the slow ones), else the oldest idle;
  // never one that has shown the token, since a newcomer has not yet.
  Connection* best = nullptr;
  auto rank = [](Phase phase) { return phase == Phase::ReadingHead ? 0 : 1; };
  for (const auto& connection : connections_) {
    if (connection->done || connection->evicted || connection->trusted) continue;
    if (!address.empty() && connection->address != address && !connection->onProbation) continue;
    const Phase phase = connection->phase;
    if (phase == Phase::Answering) continue;
    if (best == nullptr || rank(phase) < rank(best->phase) ||
        (rank(phase) == rank(best->phase) && connection->phaseSince < best->phaseSince))
      best = connection.get();
  }
  return best;
}

std::size_t PanelServer::connectionsReadingHeads() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(connections_.begin(), connections_.end(), [](const auto& connection) {
        return !connection->done && !connection->evicted && connection->phase == Phase::ReadingHead;
      }));
}

void PanelServer::reapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        finished.splice(finished.end(), connections_, it++);
      } else {
        ++it;
      }
    }
    for (auto it = perAddress_.begin(); it != perAddress_.end();)
      it = it->second == 0 ? perAddress_.erase(it) : std::next(it);
  }
  for (auto& connection : finished)
    if (connection->thread.joinable()) connection->thread.join();
}

void PanelServer::closeAll() {
  {
    std::unique_lock lock(mutex_);
    for (const auto& connection : connections_) {
      if (connection->done) continue;
      connection->closing = true;
      ::shutdown(connection->fd, kShutBoth);
    }
    finished_.wait(lock, [this] {
      return std::all_of(connections_.begin(), connections_.end(),
                         [](const auto& connection) { return connection->done; });
    });
  }
  reapFinished();
}

}  // namespace solvic::cli::serve
