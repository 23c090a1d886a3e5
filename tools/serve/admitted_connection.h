// One connection that the panel's server has admitted: its socket and
// addresses, what it is doing, and what decides whether it may be closed to
// make room for another. The server's list holds it; its own thread serves it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "serve/connection_stream.h"
#include "serve/socket_io.h"

namespace solvic::cli::serve {

struct AdmittedConnection {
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

}  // namespace solvic::cli::serve
