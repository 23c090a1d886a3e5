// httplib builds some tables on first use: the request methods it knows and
// its Range patterns while it parses a request, and a static of its own at
// the end of a chunked answer (an event stream's). Using them once, before
// any connection's thread exists, keeps a race detector from taking their
// first use on two threads at once for a race: it cannot see the guard of a
// static inside an uninstrumented library.
#pragma once

#include <httplib.h>

#include <functional>

namespace solvic::cli::serve {

// Hands `process` one request from memory with a Range header, for the
// server's own request processing (whose answer is discarded), then answers
// a chunked one on a server of its own. `listening` is the server's
// listening socket, whose number that other server borrows.
void warmUpHttplib(socket_t listening, const std::function<void(httplib::Stream&)>& process);

}  // namespace solvic::cli::serve
