#include "serve/panel_server.h"

#if !defined(_WIN32)
#include <netinet/tcp.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>

#include "serve/connection_stream.h"
#include "serve/httplib_warm_up.h"
#include "serve/socket_io.h"

namespace solvic::cli::serve {
namespace {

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

}  // namespace

struct PanelServer::Connection {
  socket_t fd = INVALID_SOCKET;
  std::string address;
  int port = 0;
  std::string localAddress;
  int localPort = 0;
  std::atomic<ConnectionPhase> phase{ConnectionPhase::Idle};
  std::atomic<std::int64_t> phaseSince{0};  // SocketClock ticks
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

  void enter(ConnectionPhase next) {
    phaseSince = SocketClock::now().time_since_epoch().count();
    phase = next;
  }
};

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
  warmUpHttplib(svr_sock_, [this](httplib::Stream& request) {
    bool closed = false;
    process_request(request, true, closed, {});
  });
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
  connection->enter(ConnectionPhase::Idle);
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
  const CurrentConnection current(connection.closeAfterAnswer, connection.trusted,
                                  connection.onProbation);
  ConnectionStream stream(
      connection.fd, limits_, connection.phase, connection.closing,
      [&connection](ConnectionPhase next) { connection.enter(next); }, connection.address,
      connection.port, connection.localAddress, connection.localPort);
  for (std::size_t left = limits_.maxRequestsPerConnection; left > 0; --left) {
    // Idle since its admission, then again from the end of each answer. Were
    // the first round to start it afresh, a connection whose thread happened
    // to start late would pass for younger than one admitted after it, and
    // the wrong one would make room for a newcomer.
    if (left != limits_.maxRequestsPerConnection) connection.enter(ConnectionPhase::Idle);
    if (!stream.waitForRequest()) break;
    connection.enter(ConnectionPhase::ReadingHead);
    stream.beginRequest();
    connection.closeAfterAnswer = false;
    bool closed = false;
    const bool answered = process_request(stream, left == 1, closed, {});
    if (!answered || closed || connection.closeAfterAnswer) break;
    if (connection.onProbation && !connection.trusted) break;  // its one request
  }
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
  auto rank = [](ConnectionPhase phase) { return phase == ConnectionPhase::ReadingHead ? 0 : 1; };
  for (const auto& connection : connections_) {
    if (connection->done || connection->evicted || connection->trusted) continue;
    if (!address.empty() && connection->address != address && !connection->onProbation) continue;
    const ConnectionPhase phase = connection->phase;
    if (phase == ConnectionPhase::Answering) continue;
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
        return !connection->done && !connection->evicted &&
               connection->phase == ConnectionPhase::ReadingHead;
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