/*
 * Feeds httplib's parser from one socket, through a buffer that outlives a single request. The
 * owner waits with waitForRequest(), then calls beginRequest() before the parser reads; read()
 * refills the buffer when it is empty and passes head bytes through watchHead(), which moves the
 * connection to its answering phase at the blank line. Waits for input share the request's
 * deadline, while each write gets a new one.
 */
#include "serve/connection_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace solvic::cli::serve {

ConnectionStream::ConnectionStream(socket_t fd, const ConnectionLimits& limits,
                                   const PanelClock& clock, std::atomic<ConnectionPhase>& phase,
                                   const std::atomic<bool>& closing,
                                   std::function<void(ConnectionPhase)> enter,
                                   const std::string& remote, int remotePort,
                                   const std::string& local, int localPort)
    : fd_(fd),
      limits_(limits),
      clock_(clock),
      phase_(phase),
      closing_(closing),
      enter_(std::move(enter)),
      remote_(remote),
      remotePort_(remotePort),
      local_(local),
      localPort_(localPort),
      deadline_(clock.now()),
      idleDeadline_(clock.now() + limits.idleTimeout) {}

void ConnectionStream::beginIdle(SocketClock::time_point since) {
  idleDeadline_ = since + limits_.idleTimeout;
}

bool ConnectionStream::waitForRequest() {
  // The last read may have buffered bytes of the next request. The socket need not become readable
  // again for them, so polling it could time out.
  if (start_ < end_) return true;  // a pipelined request is already here
  return waitFor(fd_, POLLIN, idleDeadline_, closing_, clock_);
}

void ConnectionStream::beginRequest() {
  // Only the deadline and the head's state start anew. The buffer positions stay, since they may
  // already hold this request's first bytes.
  deadline_ = clock_.now() + limits_.requestTimeout;
  headBytes_ = 0;
  tail_ = 0;
  headDone_ = false;
  line_ = 0;
  lineBytes_ = 0;
  lineHasColon_ = false;
}

bool ConnectionStream::is_readable() const {
  return start_ < end_ || waitFor(fd_, POLLIN, deadline_, closing_, clock_);
}

bool ConnectionStream::is_writable() const {
  if (!waitFor(fd_, POLLOUT, clock_.now() + limits_.writeTimeout, closing_, clock_)) return false;
  // Writable, and not only hung up or failed.
  pollfd entry{};
  entry.fd = fd_;
  entry.events = POLLOUT;
  return pollOne(entry, 0) > 0 && (entry.revents & POLLOUT) &&
         !(entry.revents & (POLLERR | POLLHUP | POLLNVAL));
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (start_ == end_ && !fill()) return -1;
  std::size_t given = std::min(size, end_ - start_);
  // Past the blank line the bytes are body and go out unwatched.
  if (!headDone_) given = watchHead(given);
  if (given == 0) return -1;
  std::memcpy(ptr, buffer_.data() + start_, given);
  start_ += given;
  return static_cast<ssize_t>(given);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  // An answer can start before the head has ended, as when the parser rejects the request line, so
  // the phase is also changed here.
  if (phase_ != ConnectionPhase::Answering) enter_(ConnectionPhase::Answering);
  // Taken once per call: partial sends do not extend it.
  const SocketClock::time_point deadline = clock_.now() + limits_.writeTimeout;
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = sendSome(ptr + sent, size - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    const int error = n < 0 ? lastSocketError() : 0;
    if (n < 0 && interrupted(error)) continue;
    if (n < 0 && wouldBlock(error) && waitFor(fd_, POLLOUT, deadline, closing_, clock_)) continue;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = remote_;
  port = remotePort_;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = local_;
  port = localPort_;
}

// send() and recv() take an int length on Windows: a piece at a time.
ssize_t ConnectionStream::sendSome(const char* data, std::size_t size) {
  const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
  return ::send(fd_, data, piece, kSendFlags);
}

bool ConnectionStream::fill() {
  start_ = end_ = 0;
  for (;;) {
    // The deadline is fixed for the whole request, so a client that sends a byte now and then
    // gains no time.
    if (!waitFor(fd_, POLLIN, deadline_, closing_, clock_)) return false;
    const ssize_t n = ::recv(fd_, buffer_.data(), static_cast<int>(buffer_.size()), kReceiveFlags);
    if (n > 0) {
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    const int error = n < 0 ? lastSocketError() : 0;
    // The wait said readable, yet recv can still find nothing; that leads back to the wait, not to
    // a failure.
    if (n < 0 && (interrupted(error) || wouldBlock(error))) continue;
    return false;  // closed by the client, or an error
  }
}

// How many of the next `count` buffered bytes may go to the parser: all of
// them, unless the head grows past its limit or holds a line that is no
// header before its blank line.
std::size_t ConnectionStream::watchHead(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const char c = buffer_[start_ + i];
    tail_ = (tail_ << 8) | static_cast<unsigned char>(c);
    // The bytes before this one still go to the parser. The next read meets the same byte first,
    // gets a count of zero and returns -1.
    if (++headBytes_ > limits_.maxHeadBytes) return i;
    if (c == '\n') {
      if (line_ > 0 && lineBytes_ > 0 && !lineHasColon_) return i;
      ++line_;
      lineBytes_ = 0;
      lineHasColon_ = false;
    } else if (c != '\r') {
      ++lineBytes_;
      lineHasColon_ = lineHasColon_ || c == ':';
    }
    // The last four bytes are CR LF CR LF. Since tail_ is kept between calls, the sequence is
    // found even when it is split over several reads.
    if ((tail_ & 0xFFFFFFFFu) == 0x0D0A0D0Au) {
      headDone_ = true;
      enter_(ConnectionPhase::Answering);
      // Returns the full count, because what follows the blank line in this piece is already body.
      return count;
    }
  }
  return count;
}

}  // namespace solvic::cli::serve
