// How much the panel's server gives one client: the counts of connections it
// admits and the time and bytes each request may take (see panel_server.h for
// what happens beyond each).
#pragma once

#include <chrono>
#include <cstddef>

namespace solvic::cli::serve {

struct ConnectionLimits {
  std::size_t maxConnections = 128;
  std::size_t maxPerAddress = 32;
  std::size_t maxProbation = 256;
  std::chrono::milliseconds requestTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  std::chrono::milliseconds idleTimeout{2000};
  std::size_t maxRequestsPerConnection = 100;
  std::size_t maxHeadBytes = 16 * 1024;
};

}  // namespace solvic::cli::serve
