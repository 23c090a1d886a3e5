// The panel's server admitting each accepted connection on the accepting
// thread, before any of its bytes are read: counted against the limits, on
// probation beyond them, making room by closing a slow one, or refused; and
// the end of connections, one at a time or all at once.
#include "serve/panel_server.h"

#if !defined(_WIN32)
#include <netinet/tcp.h>
#endif

#include <algorithm>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>

#include "serve/admitted_connection.h"
#include "serve/socket_io.h"

namespace solvic::cli::serve {
namespace {

// Said to a connection that finds the server full, without waiting for it to
// read: the write goes to the socket's empty buffer or not at all.
constexpr std::string_view kBusyRefusal =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "Content-Length: 79\r\n"
    "\r\n"
    "{\"error\":\"too many connections are open to the panel\",\"failure\":\"busy_server\"}\n";
static_assert(kBusyRefusal.size() - kBusyRefusal.find("\r\n\r\n") - 4 == 79);

}  // namespace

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
          ::send(sock, kBusyRefusal.data(), static_cast<int>(kBusyRefusal.size()), kSendFlags);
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
  connection->admittedAt = clock_.now();
  connection->enter(ConnectionPhase::Silent);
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

PanelServer::Connection* PanelServer::evictionCandidate(const std::string& address) const {
  // The oldest that has sent nothing, else the one idle the longest, else
  // the oldest reading a head: a newcomer's own request is read as a head,
  // and it must not make room only to be the next to go. Never one that
  // has shown the token, since a newcomer has not yet.
  Connection* best = nullptr;
  auto rank = [](ConnectionPhase phase) { return static_cast<int>(phase); };
  static_assert(ConnectionPhase::Silent < ConnectionPhase::Idle &&
                ConnectionPhase::Idle < ConnectionPhase::ReadingHead);
  for (const auto& connection : connections_) {
    if (connection->done || connection->evicted || connection->trusted) continue;
    if (!address.empty() && connection->address != address && !connection->onProbation) continue;
    const ConnectionPhase phase = connection->phase;
    if (phase == ConnectionPhase::Answering) continue;
    if (best == nullptr || rank(phase) < rank(best->phase) ||
        (rank(phase) == rank(best->phase) && connection->phaseOrder < best->phaseOrder))
      best = connection.get();
  }
  return best;
}

std::size_t PanelServer::connectionsIn(ConnectionPhase phase) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(connections_.begin(), connections_.end(), [phase](const auto& connection) {
        return !connection->done && !connection->evicted && connection->phase == phase;
      }));
}

std::size_t PanelServer::openConnections() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      connections_.begin(), connections_.end(),
      [](const auto& connection) { return !connection->done && !connection->evicted; }));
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
