#include "serve/panel_server.h"

#include <chrono>
#include <functional>

#include "serve/admitted_connection.h"
#include "serve/connection_stream.h"
#include "serve/httplib_warm_up.h"
#include "serve/socket_io.h"

// The admission of connections, their eviction and their end are in
// panel_server_admission.cpp; here the server's settings, its listening, and
// each connection's thread.

namespace solvic::cli::serve {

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

PanelServer::PanelServer(ConnectionLimits limits, const PanelClock& clock)
    : limits_(limits), clock_(clock) {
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

void PanelServer::serve(Connection& connection) {
  {
    const CurrentConnection current(connection.closeAfterAnswer, connection.trusted,
                                    connection.onProbation);
    ConnectionStream stream(
        connection.fd, limits_, clock_, connection.phase, connection.closing,
        [&connection](ConnectionPhase next) { connection.enter(next); }, connection.address,
        connection.port, connection.localAddress, connection.localPort);
    // Silent since its admission, then idle from the end of each answer.
    // Were the first round to start afresh, a connection whose thread
    // happened to start late would pass for younger than one admitted after
    // it, and the wrong one would make room for a newcomer. Each deadline is
    // set before the phase is seen, so that whoever sees the phase knows the
    // deadline is running.
    stream.beginIdle(connection.admittedAt);
    for (std::size_t left = limits_.maxRequestsPerConnection; left > 0; --left) {
      if (left != limits_.maxRequestsPerConnection) {
        stream.beginIdle(clock_.now());
        connection.enter(ConnectionPhase::Idle);
      }
      if (!stream.waitForRequest()) break;
      stream.beginRequest();
      connection.enter(ConnectionPhase::ReadingHead);
      connection.closeAfterAnswer = false;
      bool closed = false;
      const bool answered = process_request(stream, left == 1, closed, {});
      if (!answered || closed || connection.closeAfterAnswer || !stream.headEnded()) break;
      if (connection.onProbation && !connection.trusted) break;  // its one request
    }
  }
  std::lock_guard lock(mutex_);
  uncount(connection);
  ::shutdown(connection.fd, kShutBoth);
  closeSocket(connection.fd);
  connection.done = true;
  finished_.notify_all();
}

}  // namespace solvic::cli::serve
