// The panel's HTTP server: httplib's parser, routing and answers, on
// connections that a slow or hostile local process cannot pile up.
//
// httplib's own pool gives each connection a thread for as long as its
// client keeps sending, and its read time-out restarts with every byte: a
// dozen connections that trickle their headers hold every thread, and a real
// request waits behind them. So this server admits each connection itself,
// on the accepting thread, before any of its bytes are read:
//   - at most `maxConnections` open at once and `maxPerAddress` from one
//     client address; beyond either, a connection is admitted on probation
//     (up to `maxProbation` at once): it is answered one request and closed
//     then, unless that request showed the token. So clients on one address
//     (all local ones are 127.0.0.1) that never show the token cannot keep
//     out one that does;
//   - with probation full as well, a newcomer makes room by closing the
//     oldest connection that has not sent a byte, else the one idle the
//     longest between requests, else the oldest still reading a request
//     head; never one that has shown the token (markConnectionTrusted), nor
//     one being answered; it is refused at once with 503 when there is none;
//   - each admitted connection has a thread of its own, so one that waits
//     never delays another;
//   - a request's head and body must arrive within `requestTimeout` of its
//     first byte, a head is at most `maxHeadBytes`, each write of an answer
//     must be taken within `writeTimeout`, an idle kept-alive connection is
//     closed after `idleTimeout`, and after `maxRequestsPerConnection`;
//   - every answer goes out with TCP_NODELAY, so that an answer written in
//     two pieces (headers, body) does not wait for the client's delayed ACK.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The limits, and the calls by which the routes speak about the current
// request's connection, are part of this server's interface.
#include "serve/connection_limits.h"
#include "serve/connection_markers.h"
#include "serve/connection_stream.h"
#include "serve/socket_io.h"

namespace solvic::cli::serve {

struct AdmittedConnection;

class PanelServer : public httplib::Server {
 public:
  // Deadlines are kept by `clock` (tests move their own).
  explicit PanelServer(ConnectionLimits limits = {}, const PanelClock& clock = steadyPanelClock());
  ~PanelServer() override;

  // listen_after_bind(), with room for a burst of connections waiting to be
  // admitted (httplib's own backlog is 5, so a burst would make a real
  // client's connection wait for a SYN retry).
  bool listenAfterBind();

  // stop(), for a thread that asks until listening has ended: httplib's
  // stop() may be called only once the server listens, and only once.
  void stopListening();

  // How many open connections are in `phase` now: for tests that must know
  // where the server is with a client (that it has seen its first bytes,
  // or is waiting for its next request), and how many are open at all.
  std::size_t connectionsIn(ConnectionPhase phase) const;
  std::size_t openConnections() const;

 private:
  using Connection = AdmittedConnection;
  class Queue;

  // Runs on the accepting thread (the queue runs each task at once): admits
  // the socket or refuses it, and starts the connection's thread.
  bool process_and_close_socket(socket_t sock) override;
  void serve(Connection& connection);
  // Under mutex_: the connection to close to make room for one from
  // `address`, or nullptr.
  Connection* evictionCandidate(const std::string& address) const;
  void uncount(const Connection& connection);
  void reapFinished();
  void closeAll();

  ConnectionLimits limits_;
  const PanelClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::map<std::string, std::size_t> perAddress_;  // counted, not on probation
  std::size_t onProbation_ = 0;
};

}  // namespace solvic::cli::serve
