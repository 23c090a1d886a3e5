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
  std::atomic<ConnectionPhase> phase{ConnectionPhase::Silent};
  // When it entered its phase, as a count of all phase changes: which of
  // two entered first, however coarse or still the clock.
  std::atomic<std::uint64_t> phaseOrder{0};
  SocketClock::time_point admittedAt;  // set before its thread starts
  bool closeAfterAnswer = false;       // its own thread only
  std::atomic<bool> closing{false};    // set with the shutdown that ends it
  std::atomic<bool> trusted{false};    // a request of it carried the token
  // Admitted beyond the limits: one request, then closed unless trusted.
  // Set before its thread starts; read by that thread without the mutex.
  std::atomic<bool> onProbation{false};
  // Under the server's mutex:
  bool evicted = false;  // closed to make room; no longer counted
  bool done = false;     // its thread has closed the socket
  std::thread thread;

  void enter(ConnectionPhase next) {
    static std::atomic<std::uint64_t> changes{0};
    phaseOrder = ++changes;
    phase = next;
  }
};

}  // namespace solvic::cli::serve
