// What a route, the error handler or the pre-routing handler may say about
// the connection that carries the current request. Each connection's thread
// binds its connection for as long as it serves it (CurrentConnection); on
// any other thread these calls change nothing of a connection.
#pragma once

#include <httplib.h>

#include <atomic>

namespace solvic::cli::serve {

// The connection that carries the current request is closed after its answer
// (and the answer says so). For a request refused before its body was read:
// the unread body must not be taken for the next request.
void closeConnectionAfterThisAnswer(httplib::Response& res);

// Called from the pre-routing handler when the current request carries the
// token: its connection is never closed to make room for another.
void markConnectionTrusted();
// Called from the pre-routing handler after the checks: a connection on
// probation whose request did not show the token ends with its answer.
void closeIfOnProbationWithoutToken(httplib::Response& res);

// Binds the calling thread to one connection's markers until it goes out of
// scope.
class CurrentConnection {
 public:
  CurrentConnection(bool& closeAfterAnswer, std::atomic<bool>& trusted,
                    const std::atomic<bool>& onProbation);
  ~CurrentConnection();
  CurrentConnection(const CurrentConnection&) = delete;
  CurrentConnection& operator=(const CurrentConnection&) = delete;
};

}  // namespace solvic::cli::serve
