/*
 * Lets code that sees only a response reach the flags of the connection being served, through
 * thread-local pointers. CurrentConnection sets them for its lifetime and clears them at the end;
 * the flags must outlive it.
 */
#include "serve/connection_markers.h"

namespace solvic::cli::serve {
namespace {

thread_local bool* tCloseAfterAnswer = nullptr;
thread_local std::atomic<bool>* tTrusted = nullptr;
thread_local const std::atomic<bool>* tOnProbation = nullptr;

}  // namespace

void closeConnectionAfterThisAnswer(httplib::Response& res) {
  // httplib adds headers without replacing, so the check keeps a second call from sending the
  // header twice.
  if (!res.has_header("Connection")) res.set_header("Connection", "close");
  if (tCloseAfterAnswer != nullptr) *tCloseAfterAnswer = true;
}

void markConnectionTrusted() {
  if (tTrusted != nullptr) *tTrusted = true;
}

void closeIfOnProbationWithoutToken(httplib::Response& res) {
  // Trust must be marked before this runs, or a request with the token also ends its connection.
  if (tOnProbation != nullptr && *tOnProbation && tTrusted != nullptr && !*tTrusted)
    closeConnectionAfterThisAnswer(res);
}

CurrentConnection::CurrentConnection(bool& closeAfterAnswer, std::atomic<bool>& trusted,
                                     const std::atomic<bool>& onProbation) {
  tCloseAfterAnswer = &closeAfterAnswer;
  tTrusted = &trusted;
  tOnProbation = &onProbation;
}

CurrentConnection::~CurrentConnection() {
  tCloseAfterAnswer = nullptr;
  tTrusted = nullptr;
  tOnProbation = nullptr;
}

}  // namespace solvic::cli::serve
